// Manual-reset event: stays set until reset, wakes every waiter.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

class ManualResetEvent {
public:
    ManualResetEvent();
    ~ManualResetEvent();
    ManualResetEvent(const ManualResetEvent&) = delete;
    ManualResetEvent& operator=(const ManualResetEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;

    // Waits up to timeoutMs clock milliseconds (scaled like the clock); true if the event
    // was set. Returns false at once after RequestShutdown().
    bool Wait(uint32_t timeoutMs);

    // Used by RequestShutdown() to wake the waiters.
    void Wake();

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool set_ = false;
};

}  // namespace platform
