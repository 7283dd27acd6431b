/*
 * Implements an event that stays set until reset and whose waits a shutdown can cut short. Each
 * event enters a shared registry on construction and leaves it on destruction; WakeAllEvents goes
 * through the registry so that each waiter tests the shutdown flag again. That flag must therefore
 * be raised before the wake.
 */
#include "platform/Event.h"

#include <chrono>
#include <unordered_set>

#include "platform/Clock.h"
#include "platform/EventRegistry.h"
#include "platform/ShutdownRequest.h"

namespace platform {
namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_set<ManualResetEvent*> events;
};

Registry& Events() {
    // Built on first use, inside the first event's constructor, so it also outlives events with
    // static storage.
    static Registry registry;
    return registry;
}

}  // namespace

void RegisterEvent(ManualResetEvent* event) {
    Registry& registry = Events();
    std::lock_guard lock(registry.mutex);
    registry.events.insert(event);
}

void UnregisterEvent(ManualResetEvent* event) {
    Registry& registry = Events();
    std::lock_guard lock(registry.mutex);
    registry.events.erase(event);
}

void WakeAllEvents() {
    // The registry lock is held throughout, so no event can be destroyed while it is woken.
    Registry& registry = Events();
    std::lock_guard lock(registry.mutex);
    // Lock order is the registry first, then the event's own mutex in Wake.
    for (ManualResetEvent* event : registry.events) {
        event->Wake();
    }
}

ManualResetEvent::ManualResetEvent() {
    RegisterEvent(this);
}

ManualResetEvent::~ManualResetEvent() {
    UnregisterEvent(this);
}

void ManualResetEvent::Set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    cv_.notify_all();
}

void ManualResetEvent::Reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool ManualResetEvent::IsSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

bool ManualResetEvent::Wait(uint32_t timeoutMs) {
    // A fixed deadline keeps spurious wakeups from lengthening the wait.
    const auto deadline = std::chrono::steady_clock::now() + RealDuration(timeoutMs);
    std::unique_lock lock(mutex_);
    cv_.wait_until(lock, deadline, [this] { return set_ || ShutdownRequested(); });
    // Shutdown wins even over a set event, and a successful wait leaves the event set for other
    // waiters.
    return set_ && !ShutdownRequested();
}

void ManualResetEvent::Wake() {
    {
        // Taking the lock orders the wake after a waiter's test of the shutdown flag.
        std::lock_guard lock(mutex_);
    }
    cv_.notify_all();
}

}  // namespace platform
