/*
 * Checks a byte ring that keeps at most 511 unread bytes and gives up the oldest when more arrive.
 * The tests feed it a numbered stream whose values follow from their position, so what comes out
 * shows at once whether a byte was lost, doubled or moved. Fixed steps cover the wrap and the
 * overflow, random steps are compared with a plain queue, and a last test appends on one thread
 * while another takes. That last test holds the writer back, so there the overflow rule does not
 * come into play.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kestrune/serial/ReceiveBuffer.h"

namespace {

using kestrune::ReceiveBuffer;

// The values repeat after 251, a prime that shares no factor with the ring's size. With a period
// of 256, data shifted by a whole 256 bytes would look right. Position 250 gives 250 and position
// 251 starts again at 0.
std::vector<uint8_t> Stream(std::size_t from, std::size_t count) {
    std::vector<uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>((from + i) % 251);
    return bytes;
}

// The buffer has room for more than the ring can hold unread, so one call empties it. The vector
// is then cut to the count returned.
std::vector<uint8_t> TakeAll(ReceiveBuffer& ring) {
    std::vector<uint8_t> out(ReceiveBuffer::kSize);
    out.resize(ring.TakeAll(out.data(), out.size()));
    return out;
}

// Appends and takes given as (append count, take count) steps over one running stream of
// bytes; afterwards the ring must hold exactly the expected part of the stream.
TEST(ReceiveBuffer, KeepsTheNewestUnreadBytesInOrder) {
    // Within a step the append comes first, then the take.
    struct Step {
        std::size_t append;
        std::size_t take;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::size_t firstLeft;  // stream index of the oldest byte left unread
        std::size_t left;
    };
    // In the overflow with a read position inside, 100 of 300 bytes are taken and 400 more arrive.
    // Of the 600 then unread the last 511 stay, so the oldest is 700 - 511 = 189. In the chunked
    // case 1040 bytes are sent in all; 511 are left, from 529 on, and the final take of 10 moves
    // the start to 539.
    const Case cases[] = {
        {"a short reply", {{3, 0}}, 0, 3},
        {"taken in part", {{6, 4}}, 4, 2},
        {"wraps past the end of the storage", {{500, 500}, {20, 0}}, 500, 20},
        {"511 unread bytes all stay", {{511, 0}}, 0, 511},
        {"the 512th byte pushes out the oldest", {{512, 0}}, 1, 511},
        {"600 in one go: the last 511", {{600, 0}}, 89, 511},
        {"overflow with a read position inside", {{300, 100}, {400, 0}}, 189, 511},
        {"overflow in 128-byte chunks after a wrap",
         {{400, 400}, {128, 0}, {128, 0}, {128, 0}, {128, 0}, {128, 10}},
         1040 - 511 + 10,
         501},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReceiveBuffer ring;
        std::size_t sent = 0;
        std::size_t taken = 0;
        for (const Step& step : c.steps) {
            const std::vector<uint8_t> bytes = Stream(sent, step.append);
            ring.Append(bytes.data(), bytes.size());
            sent += step.append;
            // The extra byte keeps the vector from being empty, so data() points to real storage
            // even in a step that takes nothing.
            std::vector<uint8_t> out(step.take + 1);
            taken += ring.TakeBytes(out.data(), step.take);
        }
        EXPECT_EQ(ring.Unread(), c.left);
        EXPECT_EQ(TakeAll(ring), Stream(c.firstLeft, c.left));
        EXPECT_EQ(ring.Unread(), 0u);
    }
}

TEST(ReceiveBuffer, TakeStopsAtTheLimitAndResetEmpties) {
    ReceiveBuffer ring;
    const std::string text = "ST4_12\r";
    ring.Append(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    uint8_t out[8] = {};
    EXPECT_EQ(ring.TakeAll(out, 3), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "ST4");
    // A take of 0 must leave the ring alone: 4 of the 7 bytes are still unread after it.
    EXPECT_EQ(ring.TakeBytes(out, 0), 0u);
    EXPECT_EQ(ring.Unread(), 4u);
    ring.Reset();
    EXPECT_EQ(ring.Unread(), 0u);
    EXPECT_EQ(ring.TakeAll(out, sizeof out), 0u);
    ring.Append(out, 0);
    EXPECT_EQ(ring.Unread(), 0u);
}

// Random appends, takes and resets against a plain queue with the same overflow rule.
TEST(ReceiveBuffer, MatchesAQueueThatDropsItsOldestBeyond511) {
    // The fixed seed repeats the same operations in each run, so the number in a failure message
    // leads back to the same step.
    std::mt19937 random(12345);
    ReceiveBuffer ring;
    std::deque<uint8_t> model;
    std::size_t sent = 0;
    for (int op = 0; op < 20000; ++op) {
        // Five in ten operations append, three use TakeBytes, one uses TakeAll and one resets. An
        // append brings up to 199 bytes, so a few in a row reach the overflow.
        const auto kind = random() % 10;
        if (kind < 5) {
            const std::vector<uint8_t> bytes = Stream(sent, random() % 200);
            sent += bytes.size();
            ring.Append(bytes.data(), bytes.size());
            model.insert(model.end(), bytes.begin(), bytes.end());
            while (model.size() > 511) model.pop_front();
        } else if (kind < 9) {
            const std::size_t n = random() % 300;
            // One byte more than is asked for, all set to 0xEE, so that the byte just after the
            // returned ones can be checked for an overrun.
            std::vector<uint8_t> out(n + 1, 0xEE);
            const std::size_t got =
                kind == 8 ? ring.TakeAll(out.data(), n) : ring.TakeBytes(out.data(), n);
            ASSERT_EQ(got, std::min(n, model.size())) << "op " << op;
            for (std::size_t i = 0; i < got; ++i) {
                ASSERT_EQ(out[i], model.front()) << "op " << op << " byte " << i;
                model.pop_front();
            }
            ASSERT_EQ(out[got], 0xEE) << "wrote past what it returned, op " << op;
        } else {
            ring.Reset();
            model.clear();
        }
        ASSERT_EQ(ring.Unread(), model.size()) << "op " << op;
    }
}

// One thread appends while another takes: with the reader keeping up, every
// byte arrives once and in order.
TEST(ReceiveBuffer, AppendAndTakeOnTwoThreadsLoseNothing) {
    constexpr std::size_t kTotal = 200000;
    ReceiveBuffer ring;
    std::atomic<std::size_t> consumed{0};
    std::thread producer([&] {
        std::size_t sent = 0;
        std::mt19937 random(7);
        while (sent < kTotal) {
            // Stay below a full ring so that nothing has to give way.
            if (sent - consumed.load() > 380) {
                std::this_thread::yield();
                continue;
            }
            const std::size_t n = std::min<std::size_t>(1 + random() % 128, kTotal - sent);
            const std::vector<uint8_t> bytes = Stream(sent, n);
            ring.Append(bytes.data(), n);
            sent += n;
        }
    });
    std::size_t got = 0;
    bool inOrder = true;
    uint8_t out[97];
    while (got < kTotal && inOrder) {
        const std::size_t n = ring.TakeBytes(out, sizeof out);
        for (std::size_t i = 0; i < n; ++i) {
            // The expected value comes from the number of bytes taken so far, so one missing byte
            // puts all that follow out of step.
            if (out[i] != static_cast<uint8_t>((got + i) % 251)) inOrder = false;
        }
        got += n;
        // Stored after the bytes have left the ring. The writer may therefore see too many unread
        // bytes for a moment, but not too few.
        consumed.store(got);
        if (n == 0) std::this_thread::yield();
    }
    // The thread uses local variables of this test and has to end before they do; destroying it
    // unjoined would end the program.
    producer.join();
    EXPECT_TRUE(inOrder) << "a byte was lost, doubled or reordered near " << got;
    EXPECT_EQ(got, kTotal);
}

}  // namespace
