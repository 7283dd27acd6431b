/*
 * Runs posted functions one at a time, in posting order, on a thread of its own. Post and Call
 * append to a queue under the mutex and wake Loop, which takes from the front. Once the destructor
 * sets the stop flag new work is dropped, but what is already queued still runs before the join.
 */
#include "platform/DialogThread.h"

namespace platform {

QueueThread::QueueThread() : thread_([this] { Loop(); }) {}

QueueThread::~QueueThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void QueueThread::Post(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;  // the thread is going away; nobody would run it
        }
        queue_.push_back(std::move(fn));
    }
    cv_.notify_all();
}

void QueueThread::Call(const std::function<void()>& fn) {
    if (std::this_thread::get_id() == thread_.get_id()) {
        // Call returns without running fn when the queue is stopping, so a caller cannot take its
        // return as proof.
        fn();  // already on the queue thread: waiting for ourselves would never end
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool done = false;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        // Capturing by reference is sound because the caller stays in the wait below until done is
        // set.
        queue_.push_back([&] {
            fn();
            std::lock_guard doneLock(doneMutex);
            done = true;
            // Notified with doneMutex held, so the caller cannot return and destroy doneCv while
            // it is still in use.
            doneCv.notify_all();
        });
    }
    cv_.notify_all();
    std::unique_lock doneLock(doneMutex);
    doneCv.wait(doneLock, [&] { return done; });
}

void QueueThread::Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) {
            return;  // stopping, and everything queued has run
        }
        std::function<void()> fn = std::move(queue_.front());
        queue_.pop_front();
        // Unlocked while fn runs, so that fn may itself post more work without deadlock.
        lock.unlock();
        fn();
        lock.lock();
    }
}

}  // namespace platform
