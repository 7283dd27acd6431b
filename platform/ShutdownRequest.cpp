#include "platform/ShutdownRequest.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/EventRegistry.h"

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

int WakeFd() {
    static const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

}  // namespace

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
    const uint64_t one = 1;
    while (write(WakeFd(), &one, sizeof one) < 0 && errno == EINTR) {
    }
}

bool ShutdownRequested() {
    return gShutdown.load();
}

void ResetShutdown() {
    gShutdown.store(false);
    uint64_t value = 0;
    while (read(WakeFd(), &value, sizeof value) < 0 && errno == EINTR) {
    }
}

int ShutdownWakeFd() {
    return WakeFd();
}

}  // namespace platform
