// Stop requests for a console program: Ctrl-C, and what else the system sends a program it
// wants ended (on Linux SIGINT, SIGTERM and SIGHUP; on Windows Ctrl-C, Ctrl-Break and the
// console being closed). No handler does the work: a thread of ours takes the request and
// calls RequestShutdown (which takes locks), so every wait of the platform returns at once
// and a job ends promptly and closes its port as it always does.
#pragma once

#include <atomic>
#include <memory>

namespace platform {

class StopRequests {
  public:
    // Takes the requests over for the whole process: construct it first thing in main, before
    // any thread exists. A second request while the first is being handled ends the process
    // at once with insistStatus (a second hang-up excepted: it is no user insisting).
    explicit StopRequests(int insistStatus);
    ~StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

    bool Ok() const;
    // The request that asked us to stop (the signal's number on Linux), or 0.
    int Received() const { return received_.load(); }

    struct Watcher;

  private:
    std::atomic<int> received_{0};
    std::unique_ptr<Watcher> watcher_;
};

}  // namespace platform
