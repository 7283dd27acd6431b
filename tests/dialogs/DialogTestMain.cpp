// main() of the tests of both dialog programs: Qt's offscreen platform, no sound, and the
// clock speed that the binary was built for (APP_TEST_TIME_SCALE).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "platform/Clock.h"
#include "sim/Seams.h"

// Qt as the distribution ships it is not built with ThreadSanitizer and its futex-based
// locks are invisible to it; the memory functions that Qt itself calls (for its own thread
// pool, while a shown window is painted) would show up as races inside Qt. Our code stays
// fully checked: only calls made from uninstrumented libraries are left alone.
extern "C" const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1";
}

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("KESTRUNE_NO_SOUND", "1", 1);
    // Before any thread starts, as the clock asks.
    sim::SetTimeScale(APP_TEST_TIME_SCALE);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
