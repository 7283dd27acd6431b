// The clock of the test-only builds of the console programs: the tests run them on a
// sped-up clock, as they run the jobs in-process, and ask for it in
// KESTRUNE_TEST_TIME_SCALE. Only these builds, which are never installed, read it: the
// programs we ship read no test setting.
#include <cstdlib>

#include "sim/Seams.h"

namespace {

// Before main(), so before any thread of the program exists.
[[maybe_unused]] const bool kScaled = [] {
    const char* scale = std::getenv("KESTRUNE_TEST_TIME_SCALE");
    if (scale == nullptr) return false;
    const long factor = std::strtol(scale, nullptr, 10);
    if (factor <= 1 || factor > 1000) return false;
    sim::SetTimeScale(static_cast<unsigned>(factor));
    return true;
}();

}  // namespace
