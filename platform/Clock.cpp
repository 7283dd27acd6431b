#include "platform/Clock.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "platform/EventRegistry.h"

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

std::atomic<TimeBase*> gTimeBase{nullptr};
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

int64_t ClockNs() {
    if (TimeBase* base = gTimeBase.load()) return base->ClockNs();
    // Counted from the clock's first use, as a tick counter counts from its start.
    static const SteadyClock::time_point start = SteadyClock::now();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - start)
        .count();
}

}  // namespace

uint32_t TickMs() {
    return static_cast<uint32_t>(static_cast<uint64_t>(ClockNs() / 1000000));
}

void UseTimeBase(TimeBase* base) {
    gTimeBase.store(base);
}

std::chrono::nanoseconds RealSpan(std::chrono::nanoseconds clockSpan) {
    if (TimeBase* base = gTimeBase.load()) return base->RealSpan(clockSpan);
    return clockSpan;
}

std::chrono::nanoseconds RealDuration(uint32_t clockMs) {
    return RealSpan(std::chrono::milliseconds(clockMs));
}

void SleepMs(uint32_t ms) {
    const auto deadline = SteadyClock::now() + RealDuration(ms);
    std::unique_lock lock(SleepMutex());
    SleepCv().wait_until(lock, deadline, [] { return ShutdownRequested(); });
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
