// Ctrl-C, SIGTERM and SIGHUP for a console front end. There is no signal handler at all: the
// signals are blocked and taken from a signalfd by a thread of our own, which may then do
// what no handler may (platform::RequestShutdown takes locks). Every wait of the platform
// returns at once after that, so a job ends promptly and closes its port as it always does.
#pragma once

#include <atomic>
#include <thread>

namespace console {

class StopSignals {
public:
    // Blocks SIGINT, SIGTERM and SIGHUP for the calling thread and every thread started after it:
    // construct it first thing in main. A second signal while the first is being handled
    // ends the process at once (kExitInterrupted), except a second SIGHUP.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool Ok() const { return signalFd_ >= 0; }
    // The signal that asked us to stop, or 0.
    int Received() const { return received_.load(); }

private:
    void Watch();
    int signalFd_ = -1;
    int quitFd_ = -1;
    std::atomic<int> received_{0};
    std::thread watcher_;
};

}  // namespace console
