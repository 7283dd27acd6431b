// The clock runs k times faster than real time under SetTimeScale(k). It is kept
// continuous across a change of scale, so a running wait never sees time go backwards.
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

struct TimeBase {
    std::mutex mutex;
    SteadyClock::time_point realBase = SteadyClock::now();
    int64_t clockBaseNs = 0;
    unsigned scale = 1;
};

TimeBase& Base() {
    static TimeBase base;
    return base;
}

std::atomic<unsigned> gScale{1};
std::atomic<uint32_t> gTickOffset{0};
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
    TimeBase& base = Base();
    std::lock_guard lock(base.mutex);
    const auto real = SteadyClock::now() - base.realBase;
    return base.clockBaseNs + std::chrono::duration_cast<std::chrono::nanoseconds>(real).count() *
                                  static_cast<int64_t>(base.scale);
}

}  // namespace

uint32_t TickMs() {
    return static_cast<uint32_t>(static_cast<uint64_t>(ClockNs() / 1000000)) +
           gTickOffset.load(std::memory_order_relaxed);
}

void SetTickOffsetForTesting(uint32_t offsetMs) {
    gTickOffset.store(offsetMs, std::memory_order_relaxed);
}

void SetTimeScale(unsigned factor) {
    if (factor == 0) {
        factor = 1;
    }
    TimeBase& base = Base();
    std::lock_guard lock(base.mutex);
    const auto now = SteadyClock::now();
    base.clockBaseNs +=
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - base.realBase).count() *
        static_cast<int64_t>(base.scale);
    base.realBase = now;
    base.scale = factor;
    gScale.store(factor, std::memory_order_relaxed);
}

unsigned TimeScale() {
    return gScale.load(std::memory_order_relaxed);
}

std::chrono::nanoseconds RealDuration(uint32_t clockMs) {
    return std::chrono::nanoseconds(static_cast<int64_t>(clockMs) * 1000000 /
                                    static_cast<int64_t>(TimeScale()));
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
