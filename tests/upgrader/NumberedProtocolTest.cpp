// The numbered protocol's primitives and handshake against the simulated main unit.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/Inverter.h"
#include "tests/upgrader/UpgraderTestKit.h"
#include "upgrader/bootloader/NumberedProtocol.h"
#include "upgrader/bootloader/Progress.h"

namespace {

using namespace upgrader;
using upgrader::testing::MainUnitRig;
using upgrader::testing::ReplyLine;
using upgrader::testing::ScriptedRig;

// The status is the digit at index 2 and the number starts at index 4. Missing or unreadable parts
// become 0 without spoiling the other: "ST6_x" keeps status 6. A number too long to hold stops at
// 999999999.
TEST(ParseStatus, ReadsStatusAtIndexTwoAndNumberAtIndexFour) {
    struct Case {
        const char* reply;
        int status;
        int number;
    };
    const Case cases[] = {
        {"ST1_0000\r", 1, 0},
        {"ST3_0120\r", 3, 120},
        {"ST4_12345\r", 4, 12345},
        {"ST2\r", 2, 0},
        {"ST?\r", 0, 0},
        {"ST6_x\r", 6, 0},
        {"ST", 0, 0},
        {"ST7_99999999999999\r", 7, 999999999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const Status s = ParseStatus(c.reply);
        EXPECT_EQ(s.status, c.status);
        EXPECT_EQ(s.number, c.number);
    }
}

TEST(QueryStatus, TakesTheFirstStReplyWithinFiveAttempts) {
    struct Case {
        const char* what;
        std::vector<sim::Replies> script;
        int status;
        int number;
        std::size_t heard;
    };
    // Each script entry answers one command, and an empty entry is silence. The last case has a
    // good reply waiting as sixth entry, which a sixth attempt would pick up, so its 0 and 0 prove
    // that five is the limit.
    const Case cases[] = {
        {"first reply", {ReplyLine("ST1_0000")}, 1, 0, 1},
        {"after a banner line and silence",
         {ReplyLine("YSJ BOOT"), {}, ReplyLine("ST3_0120")},
         3,
         120,
         3},
        {"fifth attempt", {{}, {}, {}, {}, ReplyLine("ST2_0007")}, 2, 7, 5},
        {"never: status and number 0",
         {ReplyLine("OK"), {}, {}, {}, {}, ReplyLine("ST1_0000")},
         0,
         0,
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedRig rig(c.script);
        // Keeps a silent attempt down to a second.
        rig.state.replyTimeoutMs = 1000;
        const Status s = QueryStatus(rig.upgrader, ":dsp001\r");
        EXPECT_EQ(s.status, c.status);
        EXPECT_EQ(s.number, c.number);
        // The command is written once per attempt, so the commands heard are the attempts made.
        EXPECT_EQ(rig.sim.Heard().size(), c.heard);
        for (const sim::HeardCommand& command : rig.sim.Heard())
            EXPECT_EQ(command.bytes, ":dsp001\r");
    }
}

TEST(ExpectPrefix, WritesTheCommandAgainOnEachAttempt) {
    struct Case {
        const char* what;
        std::vector<sim::Replies> script;
        bool result;
        std::size_t heard;
    };
    // A reply longer than the prefix matches, a shorter one such as "S" or "ST" does not. The five
    // misses are followed by a right answer that must stay unused.
    const Case cases[] = {
        {"at once", {ReplyLine("ST2")}, true, 1},
        {"wrong reply, then right", {ReplyLine("ST1_0000"), ReplyLine("ST2")}, true, 2},
        {"prefix compared over its length", {ReplyLine("ST2 and more")}, true, 1},
        {"five misses",
         {ReplyLine("ST3"), {}, ReplyLine("S"), {}, ReplyLine("ST"), ReplyLine("ST2")},
         false,
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedRig rig(c.script);
        rig.state.replyTimeoutMs = 1000;
        EXPECT_EQ(ExpectPrefix(rig.upgrader, ":efh\r", "ST2"), c.result);
        EXPECT_EQ(rig.sim.Heard().size(), c.heard);
    }
}

// A data line's acknowledgement carries its number: the late answer to an earlier line is
// waited past within the same time-out, anything else is a wrong answer that costs the
// attempt.
TEST(ExpectPrefix, AnEarlierLinesAcknowledgementIsNotThisLinesAnswer) {
    // A reply part sent after delayMs, which lets a script place a late answer just ahead of the
    // right one.
    auto piece = [](std::string bytes, uint32_t delayMs = 0) {
        return sim::Chunk{std::move(bytes), delayMs, false, nullptr};
    };
    struct Case {
        const char* what;
        int line;
        std::vector<sim::Replies> script;
        bool result;
        std::size_t heard;
    };
    // The heard count tells the two outcomes apart: 1 means the reply was waited past within the
    // same attempt, 2 means it cost the attempt and the line went out again.
    const Case cases[] = {
        {"the earlier line's late answer, then this line's", 7,
         {{piece("ST4_0006\r"), piece("ST4_0007\r", 20)}}, true, 1},
        {"two late answers in one piece, then this line's", 7,
         {{piece("ST4_0005\rST4_0006\r"), piece("ST4_0007\r", 20)}}, true, 1},
        {"only the earlier answer: the time-out, then the line again", 7,
         {ReplyLine("ST4_0006"), ReplyLine("ST4_0007")}, true, 2},
        // The right answer comes well after the line went again: what came before that
        // is dropped with the input.
        {"a later line's number is a wrong answer", 7,
         {{piece("ST4_0008\r"), piece("ST4_0007\r", 300)}}, true, 2},
        {"numbers of five digits", 10000, {{piece("ST4_9999\r"), piece("ST4_10000\r", 20)}},
         true, 1},
        // The rest of an answer whose start was dropped before the command is no answer.
        {"the end of a cut answer is waited past", 7,
         {{piece("4_0006\r"), piece("ST4_0007\r", 20)}}, true, 1},
        {"the whole number counts: 10000 is not line 1000's", 1000,
         {ReplyLine("ST4_10000"), ReplyLine("ST4_1000")}, true, 2},
        {"noise with a NUL before the answer", 7,
         {ReplyLine(std::string("\x00\xFE\x7F", 3) + "ST4_0007")}, true, 1},
        {"printable text before the answer stays a wrong answer", 7,
         {ReplyLine("#ST4_0007"), ReplyLine("ST4_0007")}, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedRig rig(c.script);
        rig.state.replyTimeoutMs = 1000;
        // The number is padded to at least four digits and grows beyond that: 7 becomes "0007",
        // 10000 stays "10000".
        const std::string number = BlockNumberText(static_cast<uint32_t>(c.line));
        EXPECT_EQ(ExpectPrefix(rig.upgrader, "SD_" + number + ":00000001FF\r", "ST4_" + number),
                  c.result);
        // The answer may be in before the device has heard the command sent again.
        EXPECT_TRUE(rig.sim.WaitHeard(c.heard, 60000));
        // The wait above shows that enough commands came, this that there was none too many.
        EXPECT_EQ(rig.sim.Heard().size(), c.heard);
    }
}

// The commands of a handshake that goes through all three steps.
std::vector<std::string> Erase() {
    return {":dsp001\r", ":efh\r", ":st\r"};
}

TEST(RunHandshake, IdentifiesErasesAndStartsOrResumes) {
    struct Case {
        const char* what;
        sim::BootloaderOptions options;
        std::vector<std::string> heard;
        int resumeLine;
        bool erased;
    };
    sim::BootloaderOptions fresh;
    sim::BootloaderOptions resumed;
    // Three stored lines make the device report 3 as its last number; what the lines say plays no
    // part in the handshake.
    resumed.preloaded = {":00000001FF", ":00000001FF", ":00000001FF"};
    sim::BootloaderOptions started;
    started.identifyState = 3;
    sim::BootloaderOptions erased;
    erased.identifyState = 2;
    sim::BootloaderOptions slowErase;
    slowErase.eraseMs = 9000;  // inside the erase step's 10 s
    // The reported status decides where the handshake enters: below 2 it erases and starts, at 2
    // it only starts, at 3 it sends nothing more. Only the device that holds lines gives a resume
    // line other than 0.
    const Case cases[] = {
        {"fresh device", fresh, Erase(), 0, true},
        {"device holding lines 1 to 3 resumes after 3", resumed, {":dsp001\r"}, 3, false},
        {"status 3 skips the erase", started, {":dsp001\r"}, 0, false},
        {"status 2 goes on with the start", erased, {":dsp001\r", ":st\r"}, 0, false},
        {"erase of 9 s", slowErase, Erase(), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MainUnitRig rig(upgrader::testing::OneBanner(), c.options);
        // RunHandshake does not open the port itself, and this test goes round ConnectDevice.
        ASSERT_TRUE(rig.OpenAt9600());
        const HandshakeResult r = RunHandshake(rig.upgrader, JobKind::UpdateDsp);
        EXPECT_TRUE(r.reached);
        EXPECT_EQ(r.resumeLine, c.resumeLine);
        EXPECT_EQ(rig.Heard(), c.heard);
        // The erase step waits up to 10 s, longer than the others. The time-out must be back at 8
        // s afterwards, or the data lines would run with the wrong one.
        EXPECT_EQ(rig.state.replyTimeoutMs.load(), 8000u);
        const std::vector<std::string> log = rig.ops.Log();
        EXPECT_EQ(log, c.erased ? std::vector<std::string>{"Erasing flash ............."}
                                : std::vector<std::string>{});
        if (c.erased) {
            const std::vector<std::string> calls = rig.ops.Calls();
            // The bar is set to 0 to 100 and emptied before timer 1 starts moving it.
            EXPECT_EQ(calls, (std::vector<std::string>{"range 0 100", "pos 0", "start 1 50"}));
        }
    }
}

TEST(RunHandshake, AnEraseLeavesNothingToResume) {
    // A status below 3 with a number: the flash is erased, so every line must go out.
    ScriptedRig rig({ReplyLine("ST1_0120"), ReplyLine("ST2"), ReplyLine("ST3")});
    const HandshakeResult r = RunHandshake(rig.upgrader, JobKind::UpdateDsp);
    EXPECT_TRUE(r.reached);
    EXPECT_EQ(r.resumeLine, 0);
}

TEST(RunHandshake, McuStepsUseTheirOwnCommandsAndEraseTimer) {
    // A script plays the MCU side: the frame is the same, the words differ.
    ScriptedRig rig({ReplyLine("ST1_0000"), ReplyLine("ST2"), ReplyLine("ST3")});
    const HandshakeResult r = RunHandshake(rig.upgrader, JobKind::UpdateMcu);
    EXPECT_TRUE(r.reached);
    std::vector<std::string> heard;
    for (const sim::HeardCommand& command : rig.sim.Heard()) heard.push_back(command.bytes);
    // Identify, erase and start come in the same order as for the DSP, and the same "ST" replies
    // move them on.
    EXPECT_EQ(heard, (std::vector<std::string>{"MCU001\r", "SE\r", "SP\r"}));
    // Timer 1 runs here too, but with 32 where the DSP erase has 50.
    EXPECT_EQ(rig.ops.Calls().back(), "start 1 32");
    EXPECT_EQ(rig.state.replyTimeoutMs.load(), 8000u);
}

}  // namespace
