// The command exchange against the simulator on a pseudo-terminal: reply lines, prefix
// tests, time-outs, stale bytes and a port that goes away.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kestrune/serial/Ports.h"
#include "kestrune/serial/SerialLink.h"
#include "platform/Clock.h"
#include "platform/ShutdownRequest.h"
#include "sim/Inverter.h"
#include "sim/Seams.h"
#include "tests/serial/TestDialog.h"

namespace {

using kestrune::SerialLink;
using kestrune::testing::ClockSince;
using kestrune::testing::ScriptedInverter;
using kestrune::testing::SimLink;
using sim::Chunk;
using sim::Replies;

// Generous, so that a loaded machine never turns a late reply into silence; the silent
// cases pay it in full (on the scaled clock).
constexpr uint32_t kReplyTimeoutMs = 8000;
// What a glitching line puts before a reply.
const std::string kNoise("\x00\xFE\x7F", 3);

class Exchange : public ::testing::Test {
  protected:
    // An inverter whose bootloader answers from script, with the port open at 2400.
    void Start(std::vector<Replies> script) {
        s = std::make_unique<SimLink>(ScriptedInverter(std::move(script)));
        ASSERT_TRUE(s->Open());
        s->job.replyTimeoutMs = kReplyTimeoutMs;
    }
    std::size_t HeardCount() const { return s->sim.Heard().size(); }

    std::unique_ptr<SimLink> s;
};

TEST_F(Exchange, ReplyLineEndsAtTheLastCarriageReturnOfItsChunk) {
    struct Case {
        const char* what;
        Replies reply;
        std::string line;  // expected line; empty: no line (length 0)
    };
    const std::vector<Case> cases = {
        {"one chunk", {{"ST1\r"}}, "ST1"},
        {"several chunks are joined", {{"S"}, {"T1", 40}, {"_9", 40}, {"\r", 40}}, "ST1_9"},
        {"two lines in one chunk are one line", {{"ST2\rST3\r"}}, "ST2\rST3"},
        {"bytes after the last carriage return are not part of it", {{"ST1\rST"}}, "ST1"},
        {"a later chunk is not waited for", {{"ST2\r"}, {"ST3\r", 20000}}, "ST2"},
        {"a carriage return alone is no line", {{"\r"}}, ""},
        {"noise before the line is dropped, in a chunk of its own",
         {{kNoise}, {"ST1\r", 40}}, "ST1"},
        {"noise in the line's own chunk", {{kNoise + "ST1\r"}}, "ST1"},
        {"printable text before the line stays", {{"#ST1\r"}}, "#ST1"},
        {"noise inside the line is dropped", {{"S" + kNoise + "T1_" + kNoise + "9\r"}},
         "ST1_9"},
        {"noise inside, across chunks", {{"ST" + kNoise}, {kNoise + "1\r", 40}}, "ST1"},
        // What a device that ends its lines with CR LF leaves before the next one.
        {"a line feed before the line is dropped", {{"\n" + kNoise + "\nST1\r"}}, "ST1"},
        {"a line feed inside the line stays", {{"ST\n1\r"}}, "ST\n1"},
        {"silence is no line", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start({c.reply});
        char reply[SerialLink::kReplySize];
        std::memset(reply, 'x', sizeof reply);
        const std::size_t length = s->link.TransactLine("PING\r", reply, s->job.replyTimeoutMs);
        EXPECT_EQ(length, c.line.size());
        EXPECT_EQ(std::string(reply, length), c.line);
        EXPECT_EQ(reply[length], '\0');
        ASSERT_TRUE(s->sim.WaitHeard(1, 60000));
        EXPECT_EQ(s->sim.Heard()[0].bytes, "PING\r");
        s.reset();
    }
}

TEST_F(Exchange, ExpectReplyComparesThePrefixAndTriesTwice) {
    const Replies twoLines = {{"ST2\rST3\r"}};
    struct Case {
        const char* what;
        std::vector<Replies> script;
        const char* prefix;
        bool expected;
        std::size_t commands;  // how often the command went out
    };
    const std::vector<Case> cases = {
        {"the first line of a two-line chunk", {twoLines}, "ST2", true, 1},
        {"the inner carriage return stays in the line", {twoLines, twoLines}, "ST3", false, 2},
        {"a wrong first answer, a right second", {{{"ST4_2\r"}}, {{"ST4_1\r"}}}, "ST4_1", true, 2},
        {"a reply shorter than the prefix", {{{"SU\r"}}, {{"SU\r"}}}, "SUM", false, 2},
        {"the prefix is compared, not the whole line", {{{"SUM1A2B\r"}}}, "SUM", true, 1},
        // An answer that came after its line's time-out is no answer to this line.
        {"an earlier line's late answer is waited past", {{{"ST4_0005\r"}, {"ST4_0006\r", 40}}},
         "ST4_0006", true, 1},
        {"late answers in the chunk of this line's", {{{"ST4_0004\rST4_0005\rST4_0006\r"}}},
         "ST4_0006", true, 1},
        {"hexadecimal line numbers", {{{"ST4_0009\r"}, {"ST4_000A\r", 40}}}, "ST4_000A", true, 1},
        {"five digits after four", {{{"ST4_9999\r"}, {"ST4_10000\r", 40}}}, "ST4_10000", true, 1},
        {"a later line's number is a wrong answer", {{{"ST4_0007\r"}}, {{"ST4_0006\r"}}},
         "ST4_0006", true, 2},
        {"noise before the answer", {{{kNoise + "ST4_0006\r"}}}, "ST4_0006", true, 1},
        // The whole number counts: 10000 is not line 1000's answer, nor 1000A.
        {"line 1000 is not 10000", {{{"ST4_10000\r"}}, {{"ST4_10000\r"}}}, "ST4_1000", false, 2},
        {"hexadecimal 1000 is not 1000A", {{{"ST4_1000A\r"}}, {{"ST4_1000A\r"}}}, "ST4_1000",
         false, 2},
        // A late answer and the start of this line's own in one chunk: the start is kept
        // for the next line read, so the line's answer is whole when its rest comes.
        {"this line's answer begins in a late one's chunk",
         {{{"ST4_0005\rST4_00"}, {"06\r", 40}}}, "ST4_0006", true, 1},
        {"CR LF line ends", {{{"ST4_0005\r\n"}, {"ST4_0006\r\n", 40}}}, "ST4_0006", true, 1},
        // The rest of an answer whose start was dropped before the command is no answer.
        {"the end of a cut answer is waited past", {{{"4_0005\r"}, {"ST4_0006\r", 40}}},
         "ST4_0006", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(c.script);
        EXPECT_EQ(s->link.ExpectReply("PING\r", c.prefix, s->job.replyTimeoutMs), c.expected);
        EXPECT_EQ(HeardCount(), c.commands);
        s.reset();
    }
}

// The start of a reply that came behind a line in its chunk is not lost with the chunk:
// the next exchange of the run begins with it, so an answer that began early is whole
// when its rest comes.
TEST_F(Exchange, WhatFollowsALinesLastCarriageReturnStartsTheNextReply) {
    // The rest comes well inside the second exchange's time-out, long after its command.
    Start({{{"ST4_0001\rST4_0"}, {"002\r", 3000}}, {}});
    EXPECT_TRUE(s->link.ExpectReply("ONE\r", "ST4_0001", s->job.replyTimeoutMs));
    EXPECT_TRUE(s->link.ExpectReply("TWO\r", "ST4_0002", s->job.replyTimeoutMs));
    EXPECT_EQ(HeardCount(), 2u);
}

TEST_F(Exchange, SilentDeviceCostsTwoAttemptsOfWriteWaitPlusReplyTimeout) {
    Start({});
    const uint32_t start = platform::TickMs();
    EXPECT_FALSE(s->link.ExpectReply(":dsp\r", "ST", s->job.replyTimeoutMs));
    const uint32_t elapsed = ClockSince(start);
    ASSERT_TRUE(s->sim.WaitHeard(2, 60000));
    const auto heard = s->sim.Heard();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].bytes, ":dsp\r");
    EXPECT_EQ(heard[1].bytes, ":dsp\r");
    EXPECT_GE(elapsed, 2 * (SerialLink::kWriteWaitMs + kReplyTimeoutMs));
}

TEST_F(Exchange, WriteCommandReportsWhetherBytesCameWithinItsWait) {
    Start({{{"ST1\r", 0}}, {}});
    EXPECT_TRUE(s->link.WriteCommand("PING\r", 5, 20000));
    const uint32_t start = platform::TickMs();
    EXPECT_FALSE(s->link.WriteCommand("PING\r", 5, 1000));
    EXPECT_GE(ClockSince(start), 1000u);
}

// What came before the command is dropped, wherever it waits: in the ring or still unread
// in the kernel's queue.
TEST_F(Exchange, BytesThatCameBeforeTheCommandAreNotItsReply) {
    Start({{{"ST1\r", 100}}});
    s->sim.SendNow("^D006ACK\rSUM12");
    ASSERT_EQ(s->link.serialPort.WaitReadable(5000), platform::SerialDevice::Wait::Readable);
    const uint8_t old[] = {'S', 'T', '9', '\r'};
    s->link.receiveBuffer.Append(old, sizeof old);

    char reply[SerialLink::kReplySize] = {};
    EXPECT_EQ(s->link.TransactLine("PING\r", reply, s->job.replyTimeoutMs), 3u);
    EXPECT_STREQ(reply, "ST1");
}

// A device that answers at once may have answered before the write has even returned:
// that answer is the reply, never taken for bytes from before the command.
TEST_F(Exchange, AnInstantReplyIsNeverDropped) {
    constexpr std::size_t kExchanges = 300;
    Start(std::vector<Replies>(kExchanges, Replies{{"ST4_1\r", 0}}));
    std::size_t answered = 0;
    for (std::size_t i = 0; i < kExchanges; ++i) {
        char reply[SerialLink::kReplySize] = {};
        answered += s->link.TransactLine("PING\r", reply, s->job.replyTimeoutMs) == 5 ? 1 : 0;
    }
    EXPECT_EQ(answered, kExchanges);
    EXPECT_EQ(HeardCount(), kExchanges) << "no exchange needed a second attempt";
}

TEST_F(Exchange, ReadBytesCollectsUpToTheCountAndStopsAtTheTimeOut) {
    // A frame that arrives in two pieces (the simulator hears lines, so the request is
    // one, the answer binary).
    const std::string frame("\x01\x03\x02\x00\x05\xB8\x44", 7);
    struct Case {
        const char* what;
        std::size_t asked;
        std::size_t expected;
        uint32_t timeoutMs;
        bool waitsOut;
    };
    const Case cases[] = {
        {"the whole frame from two chunks", 7, 7, 20000, false},
        {"no more than asked", 3, 3, 20000, false},
        {"a short frame: what came, after the time-out", 9, 7, 1500, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start({{{frame.substr(0, 3)}, {frame.substr(3), 50}}});
        s->link.WriteCommand("READ\r", 5, 1000);
        uint8_t out[16];
        std::memset(out, 0xEE, sizeof out);
        const uint32_t start = platform::TickMs();
        const std::size_t n = s->link.ReadBytes(out, c.asked, c.timeoutMs);
        const uint32_t elapsed = ClockSince(start);
        EXPECT_EQ(n, c.expected);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), frame.substr(0, n));
        EXPECT_EQ(out[c.asked], 0xEE) << "stored beyond the count";
        if (c.waitsOut) {
            EXPECT_GE(elapsed, c.timeoutMs);
        }
        s.reset();
    }
}

TEST_F(Exchange, ReadLineNeverStoresMoreThanTheDestinationHolds) {
    constexpr std::size_t kDestination = 256;  // the status query's buffer
    struct Case {
        const char* what;
        Replies reply;
        std::size_t length;
    };
    const std::vector<Case> cases = {
        {"a line that just fits", {{std::string(255, 'A') + "\r"}}, 255},
        {"one character more is no line", {{std::string(256, 'A') + "\r"}}, 0},
        {"a long line in chunks", {{std::string(200, 'B')}, {std::string(100, 'B') + "\r", 50}}, 0},
        {"a long line without its end", {{std::string(300, 'C')}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start({c.reply});
        std::vector<char> destination(kDestination + 64, '#');
        s->link.WriteCommand("QPIGS?\r", 7, 1000);
        const std::size_t length = s->link.ReadLine(destination.data(), kDestination, 8000);
        EXPECT_EQ(length, c.length);
        EXPECT_LT(std::strlen(destination.data()), kDestination);
        for (std::size_t i = kDestination; i < destination.size(); ++i) {
            ASSERT_EQ(destination[i], '#') << "wrote past the destination at " << i;
        }
        s.reset();
    }
}

// Puts the tick counter the given clock milliseconds before its wrap to 0.
void PutTickBeforeWrap(uint32_t ms) {
    sim::SetTickOffset(0);
    sim::SetTickOffset(0u - platform::TickMs() - ms);
}

// Deadlines are taken modulo 2^32: a counter that wraps during the wait neither ends it
// early nor makes it endless.
TEST(ExchangeClock, WaitsSurviveTheTickCounterWrap) {
    {
        SimLink s(ScriptedInverter({{}, {{"S", 100}, {"T1\r", 500}}}));
        ASSERT_TRUE(s.Open());
        char line[64];
        uint8_t bytes[8];

        PutTickBeforeWrap(300);
        uint32_t start = platform::TickMs();
        EXPECT_EQ(s.link.ReadLine(line, sizeof line, 1000), 0u);
        EXPECT_GE(ClockSince(start), 1000u) << "ReadLine";

        PutTickBeforeWrap(300);
        start = platform::TickMs();
        EXPECT_EQ(s.link.ReadBytes(bytes, sizeof bytes, 1000), 0u);
        EXPECT_GE(ClockSince(start), 1000u) << "ReadBytes";

        // The first command goes unanswered. The second reply begins before the wrap (so
        // the line's wait starts before it) and ends after it.
        s.link.WriteCommand("PING\r", 5, 0);
        PutTickBeforeWrap(200);
        s.job.replyTimeoutMs = 8000;
        char reply[SerialLink::kReplySize] = {};
        EXPECT_EQ(s.link.TransactLine("PING\r", reply, s.job.replyTimeoutMs), 3u);
        EXPECT_STREQ(reply, "ST1");
    }
    sim::SetTickOffset(0);
}

TEST(ExchangeClock, ShutdownEndsAWaitAtOnce) {
    kestrune::JobState job;
    SerialLink link;
    platform::RequestShutdown();
    const uint32_t start = platform::TickMs();
    char line[64];
    uint8_t bytes[8];
    EXPECT_EQ(link.ReadLine(line, sizeof line, 600000), 0u);
    EXPECT_EQ(link.ReadBytes(bytes, sizeof bytes, 600000), 0u);
    EXPECT_LT(ClockSince(start), 600000u);
    platform::ResetShutdown();
}

// A pulled adapter ends the exchange at once: no waiting out the time-outs, no second
// attempt, and later exchanges fail at once too.
TEST_F(Exchange, VanishedPortEndsTheExchangeAtOnce) {
    constexpr uint32_t kLongTimeoutMs = 600000;
    struct Case {
        const char* what;
        Replies reply;
    };
    const std::vector<Case> cases = {
        {"gone when the command arrives", {{"", 0, true}}},
        {"gone half-way through the reply", {{"ST"}, {"", 50, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start({c.reply});
        s->job.replyTimeoutMs = kLongTimeoutMs;
        const uint32_t start = platform::TickMs();
        EXPECT_FALSE(s->link.ExpectReply("PING\r", "ST1", s->job.replyTimeoutMs));
        EXPECT_TRUE(s->link.DeviceLost());
        EXPECT_FALSE(s->link.WriteCommand("PING\r", 5, kLongTimeoutMs));
        char line[64];
        EXPECT_EQ(s->link.ReadLine(line, sizeof line, kLongTimeoutMs), 0u);
        uint8_t bytes[8];
        EXPECT_EQ(s->link.ReadBytes(bytes, sizeof bytes, kLongTimeoutMs), 0u);
        EXPECT_LT(ClockSince(start), kLongTimeoutMs);
        EXPECT_EQ(HeardCount(), 1u);
        kestrune::ClosePort(s->flasher);
        EXPECT_EQ(s->dialog.TopLine(), "Com was closed");
        EXPECT_FALSE(s->link.serialPort.IsOpen());
        s.reset();
    }
}

// Exit: once the link is stopped nothing more goes out, and the port stays shut.
TEST_F(Exchange, AStoppedLinkSendsNothingAndOpensNothing) {
    Start({{{"ST1\r"}}});
    s->link.Stop();
    EXPECT_FALSE(s->link.serialPort.IsOpen());
    EXPECT_FALSE(s->link.ExpectReply("PING\r", "ST1", s->job.replyTimeoutMs));
    EXPECT_FALSE(s->Open());
    EXPECT_FALSE(s->link.serialPort.IsOpen());
    EXPECT_TRUE(s->dialog.MessageBoxes().empty()) << "an ending program shows no box";
    EXPECT_FALSE(s->sim.WaitHeard(1, 2000));
}

TEST(ExchangeClosed, WriteFailsAndTheReadWaitsItsTimeOut) {
    SerialLink link;
    EXPECT_FALSE(link.WriteCommand("PING\r", 5, 1000));
    char reply[SerialLink::kReplySize] = {};
    const uint32_t start = platform::TickMs();
    EXPECT_EQ(link.TransactLine("PING\r", reply, 1000), 0u);
    EXPECT_GE(ClockSince(start), 1000u);
    EXPECT_FALSE(link.ExpectReply("PING\r", "", 1000));
}

}  // namespace
