#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/ShutdownRequest.h"
#include "sim/Seams.h"
#include "tests/support/ThreadWait.h"

namespace {

using platform::ManualResetEvent;
using platform::TickMs;

// Hours of clock time: a wait this long only ends because something woke it.
constexpr uint32_t kForever = 10u * 60u * 60u * 1000u;

TEST(Clock, SleepLastsAtLeastItsClockSpan) {
    const uint32_t start = TickMs();
    platform::SleepMs(1500);
    EXPECT_GE(TickMs() - start, 1500u);
}

TEST(Clock, RealDurationShrinksByTheScale) {
    const unsigned scale = sim::TimeScale();
    EXPECT_EQ(platform::RealDuration(1000), std::chrono::milliseconds(1000) / scale);
    EXPECT_EQ(platform::RealDuration(0), std::chrono::nanoseconds(0));
}

TEST(Clock, ChangingTheScaleNeverTurnsTheClockBack) {
    const unsigned scale = sim::TimeScale();
    sim::SetTimeScale(1000);
    platform::SleepMs(2000);
    const uint32_t fast = TickMs();
    sim::SetTimeScale(1);
    const uint32_t slow = TickMs();
    sim::SetTimeScale(scale);
    EXPECT_GE(static_cast<int32_t>(slow - fast), 0);
    EXPECT_GE(static_cast<int32_t>(TickMs() - slow), 0);
}

TEST(Clock, DifferencesSurviveTheWrapOfTheCounter) {
    uint32_t before = 0;
    do {
        sim::SetTickOffset(0);
        const uint32_t now = TickMs();
        sim::SetTickOffset(0xFFFFFFFFu - now - 200u);  // 200 ms before the wrap
        before = TickMs();
        // A stall of the test between the two reads can carry the clock past the wrap
        // already: then the offset is set again, until the first read is before it.
    } while (static_cast<int32_t>(before) >= 0);
    platform::SleepMs(600);
    const uint32_t after = TickMs();
    sim::SetTickOffset(0);
    EXPECT_LT(after, before);  // it did wrap
    EXPECT_GE(after - before, 600u);
}

TEST(ManualResetEvent, StaysSetUntilReset) {
    ManualResetEvent event;
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    EXPECT_TRUE(event.IsSet());
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(kForever));  // a manual-reset event is not consumed by a wait
    event.Reset();
    EXPECT_FALSE(event.IsSet());
}

TEST(ManualResetEvent, TimesOutAfterItsClockSpan) {
    ManualResetEvent event;
    const uint32_t start = TickMs();
    EXPECT_FALSE(event.Wait(2000));
    EXPECT_GE(TickMs() - start, 2000u);
}

TEST(ManualResetEvent, SetFromAnotherThreadWakesEveryWaiter) {
    ManualResetEvent event;
    std::atomic<int> woken{0};
    std::thread first([&] { woken += event.Wait(kForever) ? 1 : 0; });
    std::thread second([&] { woken += event.Wait(kForever) ? 1 : 0; });
    event.Set();
    first.join();
    second.join();
    EXPECT_EQ(woken.load(), 2);
}

class Shutdown : public testing::Test {
  protected:
    void TearDown() override { platform::ResetShutdown(); }
};

// Runs body on a thread of its own and returns once that thread sleeps in its wait, so
// that what the test does next meets a wait under way, not one yet to begin.
std::thread StartedAsleep(std::function<void()> body) {
    std::atomic<int> tid{0};
    std::thread thread([&tid, body = std::move(body)] {
        tid = testsupport::ThisThreadId();
        body();
    });
    while (tid.load() == 0) std::this_thread::yield();
    EXPECT_TRUE(testsupport::WaitUntilAsleepIn(tid.load(), testsupport::WaitCall::Futex));
    return thread;
}

TEST_F(Shutdown, WakesLongWaitsAndSleepsAtOnce) {
    ManualResetEvent event;
    std::atomic<int> results{-1};
    std::thread waiter = StartedAsleep([&] { results = event.Wait(kForever) ? 1 : 0; });
    std::thread sleeper = StartedAsleep([] { platform::SleepMs(kForever); });
    platform::RequestShutdown();
    waiter.join();  // a missed wake-up hangs here
    sleeper.join();
    EXPECT_EQ(results.load(), 0);
    EXPECT_TRUE(platform::ShutdownRequested());
}

TEST_F(Shutdown, LaterWaitsReturnFalseAtOnceEvenOnASetEvent) {
    ManualResetEvent event;
    event.Set();
    platform::RequestShutdown();
    EXPECT_FALSE(event.Wait(kForever));
    platform::SleepMs(kForever);  // returns at once
    platform::ResetShutdown();
    EXPECT_TRUE(event.Wait(0));
}

TEST_F(Shutdown, WakesAnEventCreatedAfterAnotherWasDestroyed) {
    // The registry of live events must forget destroyed ones and know new ones.
    { ManualResetEvent gone; }
    ManualResetEvent event;
    std::thread waiter = StartedAsleep([&] { EXPECT_FALSE(event.Wait(kForever)); });
    platform::RequestShutdown();
    waiter.join();
}

}  // namespace
