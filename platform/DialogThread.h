// The thread that runs a program's dialog: the serial listener posts its notifications
// here, and they run one after the other on that thread. The Qt dialog, a console front
// end and the tests each provide one.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class DialogThread {
public:
    virtual ~DialogThread() = default;
    // Queues fn to run on the dialog's thread; never waits for it.
    virtual void Post(std::function<void()> fn) = 0;
};

// A dialog thread of its own, for tests and console front ends.
class QueueThread : public DialogThread {
public:
    QueueThread();
    ~QueueThread() override;  // runs what is queued, then joins
    void Post(std::function<void()> fn) override;
    // Runs fn on the queue thread and returns when it has run.
    void Call(const std::function<void()>& fn);

private:
    void Loop();
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace platform
