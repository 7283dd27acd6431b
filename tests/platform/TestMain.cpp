// The protocol time-outs of these tests run on a clock twenty times faster than real time.
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "sim/Seams.h"

int main(int argc, char** argv) {
    sim::SetTimeScale(20);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
