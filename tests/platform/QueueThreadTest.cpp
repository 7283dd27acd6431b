/*
 * Checks that a queue thread runs posts in order on a thread other than the caller's, that a
 * nested Call does not wait for itself, and that destruction first runs the queued work.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/DialogThread.h"
#include "platform/Event.h"

namespace {

TEST(QueueThread, RunsPostsInOrderOnItsOwnThread) {
    std::vector<int> order;  // touched only on the queue thread, read after Call
    std::thread::id runner;
    platform::QueueThread queue;
    for (int i = 0; i < 100; ++i) {
        queue.Post([&, i] {
            order.push_back(i);
            runner = std::this_thread::get_id();
        });
    }
    // The empty Call returns only after the hundred posts ahead of it, so order and runner can be
    // read without a lock.
    queue.Call([] {});
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[i], i);
    }
    EXPECT_NE(runner, std::this_thread::get_id());
}

TEST(QueueThread, CallFromTheQueueThreadRunsAtOnce) {
    platform::QueueThread queue;
    bool inner = false;
    queue.Call([&] { queue.Call([&] { inner = true; }); });  // would deadlock if queued
    EXPECT_TRUE(inner);
}

TEST(QueueThread, DestructionRunsWhatIsQueued) {
    auto count = std::make_shared<int>(0);
    platform::ManualResetEvent gate;
    {
        platform::QueueThread queue;
        // The first post waits at the gate, so the ten increments pile up behind it until Set,
        // just before the destructor.
        queue.Post([&] { gate.Wait(60000); });
        for (int i = 0; i < 10; ++i) {
            queue.Post([count] { ++*count; });
        }
        gate.Set();
    }
    EXPECT_EQ(*count, 10);
}

}  // namespace
