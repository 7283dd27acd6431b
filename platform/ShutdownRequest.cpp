#include "platform/ShutdownRequest.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/EventRegistry.h"
#include "platform/WakeHandle.h"

namespace platform {
namespace {

std::atomic<bool> gShutdown{false};

// Sleepers wait here, so that RequestShutdown can wake them all at once.
std::mutex& SleepMutex() {
    static std::mutex mutex;
    return mutex;
}
std::condition_variable& SleepCv() {
    static std::condition_variable cv;
    return cv;
}

}  // namespace

const WakeHandle& ShutdownWake() {
    static const WakeHandle handle;
    return handle;
}

bool WaitForShutdown(std::chrono::nanoseconds realSpan) {
    const auto deadline = std::chrono::steady_clock::now() + realSpan;
    std::unique_lock lock(SleepMutex());
    return SleepCv().wait_until(lock, deadline, [] { return ShutdownRequested(); });
}

void RequestShutdown() {
    {
        // Set under the sleepers' lock so that no sleeper can test the flag, miss the
        // notification and then wait out its whole span.
        std::lock_guard lock(SleepMutex());
        gShutdown.store(true);
    }
    SleepCv().notify_all();
    WakeAllEvents();
    ShutdownWake().Wake();
}

bool ShutdownRequested() {
    return gShutdown.load();
}

void ResetShutdown() {
    gShutdown.store(false);
    ShutdownWake().Clear();
}

}  // namespace platform
