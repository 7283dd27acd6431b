// A handle that a wait can be woken by: woken from any thread, it stays woken until
// cleared, and every wait of the platform that watches it returns (a device's, standard
// input's, a folder watcher's). The system's own object behind it is known to the
// platform's backend alone.
#pragma once

#include <memory>

namespace platform {

class WakeHandle {
  public:
    WakeHandle();
    ~WakeHandle();
    WakeHandle(const WakeHandle&) = delete;
    WakeHandle& operator=(const WakeHandle&) = delete;

    // False when the system gave no object for it (every wait on it then fails).
    bool Ok() const;
    void Wake() const;
    void Clear() const;
    bool Woken() const;
    // Waits up to timeoutMs real milliseconds (negative: no limit); true once woken.
    bool Wait(int timeoutMs) const;

    // The descriptor a toolkit's notifier can watch (readable while woken); -1 where the
    // system has no such thing.
    int NotifierDescriptor() const;

    struct System;
    System& Backend() const { return *system_; }

  private:
    std::unique_ptr<System> system_;
};

// Woken by RequestShutdown(), cleared by ResetShutdown().
const WakeHandle& ShutdownWake();

}  // namespace platform
