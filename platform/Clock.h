// Millisecond clock, sleeps and the time base they run on.
//
// The programs run at real time. The time base is an interface: a test installs one of
// its own (sim/Seams.h: one that runs k times faster than real time), and every sleep and
// every event wait of the platform layer follows it, so a path with a 16-second time-out
// runs in well under a second while the code keeps its real figures. Nothing we ship
// installs another time base, and nothing outside a program can make it.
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

// Where the clock's time comes from.
class TimeBase {
public:
    virtual ~TimeBase() = default;
    // Clock nanoseconds since a fixed point; never going back.
    virtual int64_t ClockNs() = 0;
    // The real time that a span of clock time takes.
    virtual std::chrono::nanoseconds RealSpan(std::chrono::nanoseconds clockSpan) = 0;
};
// Installs base for the whole process (nullptr: real time again); it must outlive every
// use of the clock.
void UseTimeBase(TimeBase* base);

// Process-wide shutdown: set when the program is ending (the dialog's "Exit"). Every
// sleep and event wait of the platform layer returns at once from then on, so that a
// job thread can be joined without waiting out its time-outs.
void RequestShutdown();
bool ShutdownRequested();
// For tests that run several programs' worth of jobs in one process.
void ResetShutdown();
// A descriptor that polls readable from RequestShutdown() until ResetShutdown(), so that a
// thread asleep in poll() on a device wakes with the rest.
int ShutdownWakeFd();

}  // namespace platform
