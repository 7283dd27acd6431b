/*
 * Puts a scalable clock and a settable program path behind the platform layer's interfaces. The
 * first call that touches the clock installs one ScaledTimeBase for the process, and later calls
 * change only its fields. A non-empty program path installs a FixedLocation holding it, and an
 * empty one takes it out again.
 */
#include "sim/Seams.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include "platform/Clock.h"
#include "platform/System.h"

namespace sim {
namespace {

using SteadyClock = std::chrono::steady_clock;

class ScaledTimeBase : public platform::TimeBase {
public:
    int64_t ClockNs() override {
        std::lock_guard lock(mutex_);
        // The offset joins after scaling, so it counts clock milliseconds and the factor never
        // multiplies it.
        return ClockNsLocked(SteadyClock::now()) + int64_t{offsetMs_.load()} * 1000000;
    }

    std::chrono::nanoseconds RealSpan(std::chrono::nanoseconds clockSpan) override {
        // At factor 10 a clock span of 1000 ms becomes 100 real ms. SetScale turns 0 into 1, so
        // the divisor is at least 1.
        return clockSpan / static_cast<int64_t>(scale_.load());
    }

    void SetScale(unsigned factor) {
        std::lock_guard lock(mutex_);
        const auto now = SteadyClock::now();
        // Bank the time reached at the old factor before storing the new one: 100 real ms at
        // factor 10 leave a base of 1000 ms. Storing first would rescale the past and make the
        // clock jump.
        clockBaseNs_ = ClockNsLocked(now);
        realBase_ = now;
        scale_.store(factor == 0 ? 1 : factor);
    }
    unsigned Scale() const { return scale_.load(); }
    void SetOffset(uint32_t offsetMs) { offsetMs_.store(offsetMs); }

private:
    int64_t ClockNsLocked(SteadyClock::time_point now) const {
        const auto real = std::chrono::duration_cast<std::chrono::nanoseconds>(now - realBase_);
        return clockBaseNs_ + real.count() * static_cast<int64_t>(scale_.load());
    }

    std::mutex mutex_;
    SteadyClock::time_point realBase_ = SteadyClock::now();
    int64_t clockBaseNs_ = 0;
    std::atomic<unsigned> scale_{1};
    std::atomic<uint32_t> offsetMs_{0};
};

// Installed at its first use and never taken away: threads of a test may still read the
// clock while the test ends.
ScaledTimeBase& Clock() {
    static ScaledTimeBase* clock = [] {
        auto* base = new ScaledTimeBase;
        platform::UseTimeBase(base);
        return base;
    }();
    return *clock;
}

class FixedLocation : public platform::ProgramLocation {
public:
    std::string Path() const override {
        std::lock_guard lock(mutex_);
        return path_;
    }
    void Set(std::string path) {
        std::lock_guard lock(mutex_);
        path_ = std::move(path);
    }

private:
    mutable std::mutex mutex_;
    std::string path_;
};

}  // namespace

void SetTimeScale(unsigned factor) {
    Clock().SetScale(factor);
}

unsigned TimeScale() {
    return Clock().Scale();
}

void SetTickOffset(uint32_t offsetMs) {
    Clock().SetOffset(offsetMs);
}

void SetProgramPath(const std::string& path) {
    static FixedLocation location;
    if (path.empty()) {
        platform::UseProgramLocation(nullptr);
        return;
    }
    location.Set(path);
    platform::UseProgramLocation(&location);
}

}  // namespace sim
