// The one thread a run goes on: one job at a time, started by a dialog, a console front end
// or a station's lane, and joined before its owner ends (on Exit the owner requests the
// shutdown, closes the port, then joins, so a job never outlives what it reports to).
// Start, Running and Join may be called from any thread but the job's own.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace runs {

class JobThread {
  public:
    // ended, when given, runs on the job thread once body has returned and Running() is
    // false: whoever waits for the job elsewhere is woken there.
    explicit JobThread(std::function<void()> ended = {});
    ~JobThread();  // joins
    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;

    // Starts body on a new thread and returns at once. False, and nothing started, while
    // an earlier job still runs (two jobs on one port would garble each other's lines) or
    // when the system has no thread to give (error, when given, then says why).
    bool Start(std::function<void()> body, std::string* error = nullptr);
    // True from Start until the body has returned.
    bool Running() const { return running_.load(); }
    // A thread was started and not yet joined.
    bool Started() const;
    // Waits for the job to end and joins its thread; returns at once when none was started.
    void Join();

  private:
    const std::function<void()> ended_;
    mutable std::mutex mutex_;
    std::thread thread_;
    std::atomic<bool> running_{false};
};

}  // namespace runs
