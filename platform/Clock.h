// The millisecond clock and its sleeps. They run on the installed time base (TimeBase.h):
// real time in the programs, a faster one in tests.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

// 32-bit millisecond counter; it wraps, so take differences modulo 2^32.
uint32_t TickMs();

// Sleeps the given milliseconds of the clock. Returns early once shutdown is requested.
void SleepMs(uint32_t ms);

// Real duration of a span of clock time on the current time base.
std::chrono::nanoseconds RealDuration(uint32_t clockMs);
std::chrono::nanoseconds RealSpan(std::chrono::nanoseconds clockSpan);

}  // namespace platform
