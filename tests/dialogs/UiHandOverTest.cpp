// The hand-over between a job thread and the UI thread, on a real event loop: order,
// waiting calls, the job's end, and what closing does to calls in flight.
#include <gtest/gtest.h>

#include <QObject>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/UiHandOver.h"
#include "tests/dialogs/DialogTestSupport.h"

namespace dialogs {
namespace {

using test::WaitFor;

// Spins (without the event loop) until done holds; a guard against a hang, not a timing.
bool SpinUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

TEST(UiHandOverTest, PostsAndCallsOfTheJobRunOnTheUiThreadInTheirOrder) {
    QObject ui;
    UiHandOver handOver(ui);
    std::vector<int> ran;  // UI thread only
    std::atomic<bool> allOnUi{true};
    const auto uiThread = std::this_thread::get_id();
    auto note = [&](int n) {
        if (std::this_thread::get_id() != uiThread) {
            allOnUi = false;
        }
        ran.push_back(n);
    };
    std::string error;
    ASSERT_TRUE(handOver.StartJob(
        [&] {
            handOver.Post([&] { note(1); });
            handOver.Call([&] { note(2); });  // returns once 1 and 2 have run
            handOver.Post([&] { note(3); });
        },
        error));
    EXPECT_TRUE(handOver.JobRunning());
    ASSERT_TRUE(WaitFor([&] { return ran.size() == 3; }));
    handOver.WaitForJob();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(allOnUi);
    EXPECT_FALSE(handOver.JobRunning());
    EXPECT_FALSE(handOver.HasJobThread());
}

TEST(UiHandOverTest, WaitingForTheJobRunsTheCallsItMakesMeanwhile) {
    QObject ui;
    UiHandOver handOver(ui);
    int calls = 0;
    std::string error;
    ASSERT_TRUE(handOver.StartJob(
        [&] {
            for (int i = 0; i < 5; ++i) {
                handOver.Call([&] { ++calls; });
            }
        },
        error));
    // No event loop runs here: the wait itself must serve the job, or both would hang.
    handOver.WaitForJob();
    EXPECT_EQ(calls, 5);
}

TEST(UiHandOverTest, ClosingReleasesAWaitingCallWithoutRunningItAndDropsLaterWork) {
    QObject ui;
    UiHandOver handOver(ui);
    std::atomic<bool> callReturned{false};
    std::atomic<bool> ran{false};
    std::string error;
    ASSERT_TRUE(handOver.StartJob(
        [&] {
            handOver.Call([&] { ran = true; });
            callReturned = true;
            handOver.Post([&] { ran = true; });
            handOver.Call([&] { ran = true; });
        },
        error));
    // The UI thread runs no event loop, so the call waits until the hand-over closes.
    ASSERT_TRUE(SpinUntil([&] { return handOver.PendingCalls() == 1; }));
    EXPECT_FALSE(callReturned);
    handOver.Close();
    handOver.WaitForJob();
    EXPECT_TRUE(callReturned);
    EXPECT_TRUE(handOver.Closing());
    // Nothing that was posted before or after the close runs any more.
    handOver.RunPosted();
    WaitFor([] { return false; }, 20);
    EXPECT_FALSE(ran);
    EXPECT_EQ(handOver.PendingCalls(), 0u);
    // On the UI thread itself a call after the close does not run either.
    handOver.Call([&] { ran = true; });
    EXPECT_FALSE(ran);
}

TEST(UiHandOverTest, ANewJobStartsOnlyAfterThePreviousThreadIsCollected) {
    QObject ui;
    UiHandOver handOver(ui);
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    auto body = [&] {
        const int now = ++running;
        most = std::max(most.load(), now);
        handOver.Call([] {});
        --running;
    };
    std::string error;
    for (int job = 0; job < 3; ++job) {
        ASSERT_TRUE(handOver.StartJob(body, error)) << error;
    }
    handOver.WaitForJob();
    EXPECT_EQ(most.load(), 1);
}

}  // namespace
}  // namespace dialogs
