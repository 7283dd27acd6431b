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
// A descriptor that polls readable from RequestShutdown() until ResetShutdown(), so that a
// thread asleep in poll() on a device wakes with the rest.
int ShutdownWakeFd();

// Waits up to realSpan of real time, or until the shutdown is requested: true then.
bool WaitForShutdown(std::chrono::nanoseconds realSpan);

}  // namespace platform
