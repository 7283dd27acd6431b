// main() for test binaries that run protocol time-outs on the scaled clock.
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "tests/serial/TestDialog.h"

int main(int argc, char** argv) {
    // Before any thread starts, as the clock asks.
    platform::SetTimeScale(kestrune::testing::kTestTimeScale);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
