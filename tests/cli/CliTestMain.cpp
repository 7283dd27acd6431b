// The simulated devices of these tests run on the clock sped up twenty times, as do the
// programs under test (KESTRUNE_TEST_TIME_SCALE).
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "sim/Seams.h"

int main(int argc, char** argv) {
    sim::SetTimeScale(20);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
