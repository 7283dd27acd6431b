// Process-wide shutdown: set when the program is ending (the dialog's "Exit", Ctrl-C).
// Every sleep and event wait of the platform layer returns at once from then on, so that a
// job thread can be joined without waiting out its time-outs.
#pragma once

#include <chrono>

namespace platform {

void RequestShutdown();
bool ShutdownRequested();
// For tests that run several programs' worth of jobs in one process.
void ResetShutdown();
// ShutdownWake() (WakeHandle.h) is woken from RequestShutdown() until ResetShutdown(), so
// that a thread asleep on a device or on standard input wakes with the rest.

// Waits up to realSpan of real time, or until the shutdown is requested: true then.
bool WaitForShutdown(std::chrono::nanoseconds realSpan);

}  // namespace platform
