// Millisecond clock, sleeps and the time base that tests may speed up.
//
// The programs run at real time. A test may call SetTimeScale(k) before it starts any
// thread: from then on one millisecond of the clock passes in 1/k real milliseconds, and
// every sleep and every event wait of the platform layer shrinks alike, so a path with a
// 16-second time-out runs in well under a second while the code keeps its real figures.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

// 32-bit millisecond counter; it wraps, so take differences modulo 2^32.
uint32_t TickMs();

// Sleeps the given milliseconds of the clock. Returns early once shutdown is requested.
void SleepMs(uint32_t ms);

// Speed-up of the time base (1 = real time).
void SetTimeScale(unsigned factor);
unsigned TimeScale();

// Real duration of a span of clock milliseconds under the current time scale.
std::chrono::nanoseconds RealDuration(uint32_t clockMs);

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

// For tests of the wrap-around: TickMs() gives offsetMs more from this call on (modulo
// 2^32), so a test can put the counter just before its wrap.
void SetTickOffsetForTesting(uint32_t offsetMs);

}  // namespace platform
