#include "platform/Clock.h"

#include "platform/ShutdownRequest.h"
#include "platform/TimeBase.h"

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

int64_t ClockNs() {
    if (TimeBase* base = InstalledTimeBase()) return base->ClockNs();
    // Counted from the clock's first use, as a tick counter counts from its start.
    static const SteadyClock::time_point start = SteadyClock::now();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - start)
        .count();
}

}  // namespace

uint32_t TickMs() {
    return static_cast<uint32_t>(static_cast<uint64_t>(ClockNs() / 1000000));
}

std::chrono::nanoseconds RealSpan(std::chrono::nanoseconds clockSpan) {
    if (TimeBase* base = InstalledTimeBase()) return base->RealSpan(clockSpan);
    return clockSpan;
}

std::chrono::nanoseconds RealDuration(uint32_t clockMs) {
    return RealSpan(std::chrono::milliseconds(clockMs));
}

void SleepMs(uint32_t ms) {
    WaitForShutdown(RealDuration(ms));
}

}  // namespace platform
