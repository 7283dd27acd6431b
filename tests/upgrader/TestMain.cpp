// main() for the upgrader's test binaries: protocol time-outs run on the scaled clock.
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "sim/Seams.h"

#ifndef UPGRADER_TEST_TIME_SCALE
#define UPGRADER_TEST_TIME_SCALE 20
#endif

int main(int argc, char** argv) {
    // Before any thread starts, as the clock asks.
    sim::SetTimeScale(UPGRADER_TEST_TIME_SCALE);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
