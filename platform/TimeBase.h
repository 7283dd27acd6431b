// Where the clock's time comes from.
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
// The base installed, nullptr for real time.
TimeBase* InstalledTimeBase();

}  // namespace platform
