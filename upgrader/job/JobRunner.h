// The job thread of a front end: one upgrade job at a time, joined before the program
// ends (on Exit the front end requests the shutdown, closes the port, then joins, so a
// job never outlives its dialog).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace upgrader {

class JobRunner {
  public:
    JobRunner() = default;
    ~JobRunner();  // joins
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // Starts body on a new thread and returns at once. False (and nothing started) while
    // an earlier job still runs: two jobs on one port would garble each other's lines.
    bool Start(std::function<void()> body);
    // True from Start until the body has returned.
    bool Running() const;
    // Waits for the job to end; returns at once when none was started.
    void Join();

  private:
    std::mutex mutex_;
    std::thread thread_;
    std::atomic<bool> running_{false};
};

}  // namespace upgrader
