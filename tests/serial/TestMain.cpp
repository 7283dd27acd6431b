// main() for test binaries that run protocol time-outs on the scaled clock.
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "sim/Seams.h"
#include "tests/serial/TestDialog.h"

// A binary whose waits must outlast a loaded machine's scheduling by more builds this file
// itself with a slower clock.
#ifndef KESTRUNE_TEST_TIME_SCALE
#define KESTRUNE_TEST_TIME_SCALE kestrune::testing::kTestTimeScale
#endif

int main(int argc, char** argv) {
    // Before any thread starts, as the clock asks.
    sim::SetTimeScale(KESTRUNE_TEST_TIME_SCALE);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
