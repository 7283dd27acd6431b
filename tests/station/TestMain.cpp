// main() for the station's in-process tests: the jobs' time-outs on the scaled clock.
#include <gtest/gtest.h>

#include "sim/Seams.h"

int main(int argc, char** argv) {
    // Before any thread starts, as the clock asks.
    sim::SetTimeScale(20);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
