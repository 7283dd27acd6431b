// The one thread a run goes on, as a dialog, a console front end and a station's lane use
// it: one job at a time, a waiter woken when the job has ended, joined from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "runs/JobThread.h"

namespace runs {
namespace {

TEST(JobThread, RunsOneJobAtATimeAndTakesTheNextOnceItHasEnded) {
    JobThread thread;
    EXPECT_FALSE(thread.Started());
    EXPECT_FALSE(thread.Running());
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> runs{0};
    ASSERT_TRUE(thread.Start([&] {
        released.wait();
        ++runs;
    }));
    EXPECT_TRUE(thread.Running());
    EXPECT_TRUE(thread.Started());
    // A second job on the same port would garble the first one's lines.
    EXPECT_FALSE(thread.Start([&] { runs += 10; }));
    release.set_value();
    thread.Join();
    EXPECT_FALSE(thread.Running());
    EXPECT_FALSE(thread.Started());
    EXPECT_EQ(runs, 1);
    // The ended job's thread is collected by the next start.
    ASSERT_TRUE(thread.Start([&] { ++runs; }));
    thread.Join();
    EXPECT_EQ(runs, 2);
}

TEST(JobThread, TheEndedCallSeesTheJobNoLongerRunning) {
    // A dialog waits under its own lock for Running() to turn false; the call that wakes
    // it must come after that, or the dialog would wait for good.
    std::mutex mutex;
    std::condition_variable cv;
    bool sawRunning = true;
    JobThread* self = nullptr;
    JobThread thread([&] {
        std::lock_guard lock(mutex);
        sawRunning = self->Running();
        cv.notify_all();
    });
    self = &thread;
    std::unique_lock lock(mutex);
    ASSERT_TRUE(thread.Start([] {}));
    cv.wait(lock, [&] { return !thread.Running(); });
    lock.unlock();
    thread.Join();
    EXPECT_FALSE(sawRunning);
}

TEST(JobThread, StartAndJoinFromDifferentThreadsNeverLoseAThread) {
    // A station begins a lane's thread on one thread and joins it from another as it
    // stops: every thread started is joined, whichever comes first.
    for (int round = 0; round < 50; ++round) {
        JobThread thread;
        std::atomic<bool> ran{false};
        std::thread starter([&] { thread.Start([&] { ran = true; }); });
        std::thread joiner([&] { thread.Join(); });
        starter.join();
        joiner.join();
        thread.Join();
        EXPECT_TRUE(ran);
        EXPECT_FALSE(thread.Started());
    }
}

TEST(JobThread, EndingTheOwnerWaitsForTheJob) {
    std::atomic<bool> done{false};
    {
        JobThread thread;
        ASSERT_TRUE(thread.Start([&] {
            std::this_thread::yield();
            done = true;
        }));
    }
    EXPECT_TRUE(done);
}

}  // namespace
}  // namespace runs
