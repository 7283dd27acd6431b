// main() of the dialog tests: Qt's offscreen platform, no sound, and the clock speed that
// the binary was built for (APP_TEST_TIME_SCALE).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "platform/Clock.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("KESTRUNE_NO_SOUND", "1", 1);
    // Before any thread starts, as the clock asks.
    platform::SetTimeScale(APP_TEST_TIME_SCALE);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
