// The shared steps of the programming runs, each on its own: reading the identification
// reply, the progress steps, and the checksum verification against a scripted device.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "kestrune/bootloader/Handshake.h"
#include "kestrune/bootloader/Progress.h"
#include "kestrune/bootloader/Verify.h"
#include "sim/Inverter.h"
#include "tests/bootloader/BootloaderTestKit.h"
#include "tests/serial/TestDialog.h"

namespace {

using namespace kestrune;
using kestrune::testing::CompareLog;
using kestrune::testing::ScriptedInverter;
using kestrune::testing::SimLink;
using kestrune::testing::TestDialog;

// A state that cannot be read comes back as 0 and is not reported as an error, while a blank or a
// minus sign before the digit is accepted. The resume line follows the underscore. Decimal
// notation takes more than four digits, as 10000 shows. In hexadecimal notation a field with too
// few digits, or with a character that is no hexadecimal digit, gives 0 and not the part that
// could be read.
TEST(ParseIdentifyReply, StateAndResumeLineInEitherNotation) {
    struct Case {
        const char* reply;
        Notation notation;
        int state;
        int resumeLine;
    };
    const Case cases[] = {
        {"ST1", Notation::Decimal, 1, 0},
        {"ST4_0012", Notation::Decimal, 4, 12},
        {"ST4_0120", Notation::Decimal, 4, 120},
        {"ST4_10000", Notation::Decimal, 4, 10000},
        {"ST", Notation::Decimal, 0, 0},
        {"STx", Notation::Decimal, 0, 0},
        {"ST 2", Notation::Decimal, 2, 0},
        {"ST-1", Notation::Decimal, -1, 0},
        {"ST4_01F0", Notation::Hexadecimal, 4, 0x1F0},
        {"ST4_01f0", Notation::Hexadecimal, 4, 0x1F0},
        {"ST4_FFFF", Notation::Hexadecimal, 4, 0xFFFF},
        {"ST4_000A", Notation::Hexadecimal, 4, 10},
        // No resume field: the cleared characters after the reply are no line number.
        {"ST1", Notation::Hexadecimal, 1, 0},
        {"ST3", Notation::Hexadecimal, 3, 0},
        {"ST4_01", Notation::Hexadecimal, 4, 0},
        {"ST4_01G0", Notation::Hexadecimal, 4, 0},
    };
    for (const Case& c : cases) {
        const HandshakeResult result = ParseIdentifyReply(c.reply, c.notation);
        // The checks are non-fatal, so the remaining rows still run after a mismatch, and the
        // reply streamed at the end tells which row it was.
        EXPECT_EQ(result.state, c.state) << c.reply;
        EXPECT_EQ(result.resumeLine, c.resumeLine) << c.reply;
    }
}

// These literals are what goes over the line, carriage return included, so a changed character
// here means a changed protocol. The device number 1 is padded to three digits for the DSP and the
// module but not for the MCU.
TEST(HandshakeParameters, PerImageKind) {
    const HandshakeParameters dsp = DspHandshake(1);
    EXPECT_EQ(dsp.addressedIdentify, ":dsp001\r");
    EXPECT_EQ(dsp.plainIdentify, ":dsp\r");
    EXPECT_EQ(dsp.eraseCommand, ":efh\r");
    EXPECT_EQ(dsp.eraseTimeoutMs, 16000u);
    EXPECT_EQ(dsp.postEraseTimeoutMs, 12000u);
    EXPECT_EQ(dsp.startCommand, ":st\r");
    // The start timeout is optional: the DSP set carries none, while the module set below carries
    // 8000 ms.
    EXPECT_FALSE(dsp.startTimeoutMs.has_value());

    const HandshakeParameters mcu = McuHandshake(1);
    EXPECT_EQ(mcu.addressedIdentify, ":mcu1\r");
    EXPECT_EQ(mcu.plainIdentify, ":mcu\r");
    EXPECT_EQ(mcu.notation, Notation::Hexadecimal);
    EXPECT_EQ(mcu.eraseTimeoutMs, 12000u);
    EXPECT_EQ(mcu.postEraseTimeoutMs, 8000u);

    const HandshakeParameters module = ModuleHandshake(1);
    EXPECT_EQ(module.addressedIdentify, "MOD001\r");
    // The module has one form of identification, so there is no unaddressed command to fall back
    // on as with the DSP and the MCU.
    EXPECT_TRUE(module.plainIdentify.empty());
    EXPECT_EQ(module.identifyTimeoutMs, 2000u);
    EXPECT_FALSE(module.postIdentifyTimeoutMs.has_value());
    EXPECT_EQ(module.eraseCommand, "em\r");
    // The module run in ModuleJobTest expects the same 32 ms as the period of its first timer
    // call.
    EXPECT_EQ(module.eraseTimerPeriodMs, 32u);
    EXPECT_EQ(module.startCommand, "sw\r");
    EXPECT_EQ(module.startTimeoutMs, 8000u);
    EXPECT_FALSE(module.afterHandshakeTimeoutMs.has_value());
}

TEST(PercentText, HeldToTheRangeAndNeverDividesByZero) {
    struct Case {
        uint32_t written;
        uint32_t total;
        const char* text;
    };
    // A total of 0 gives 0% whatever was written, and 4 of 3 is held at 100% instead of 133%. The
    // UINT32_MAX row needs a product wider than 32 bits: multiplied by 100 in 32 bits it wraps to
    // 4294967196, and the division would then give 0%.
    const Case cases[] = {
        {0, 0, "0%"},
        {5, 0, "0%"},
        {0, 30, "0%"},
        {1, 3, "33%"},
        {3, 3, "100%"},
        {4, 3, "100%"},
        {UINT32_MAX, UINT32_MAX, "100%"},
        {50000, 100000, "50%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PercentText(c.written, c.total), c.text) << c.written << "/" << c.total;
    }
}

// The progress steps need no line: a flasher without a port will do.
struct Offline {
    JobState job;
    TestDialog dialog;
    SerialLink link;
    // Members are initialised in the order of their declaration, so the flasher has to stay below
    // the three objects it is built from.
    Flasher flasher{job, dialog, link};
};

TEST(ProgressSteps, EraseThenProgramming) {
    Offline o;
    o.job.totalBlocks = 70000;  // more than a signed 16-bit range holds
    // A leftover count from before the run. It is not zero, so that the check for 0 after EndErase
    // proves the count was reset.
    o.job.writtenBlocks = 12;
    BeginErase(o.flasher, 50);
    // During the erase the bar runs to a fixed 100, whatever totalBlocks holds; the block count
    // becomes the range when programming begins.
    EXPECT_EQ(o.dialog.ProgressRange(), std::make_pair(0, 100));
    EXPECT_TRUE(o.dialog.TimerRunning(EraseTimer));
    EndErase(o.flasher);
    // Cut to 16 bits, 70000 would arrive here as 4464.
    EXPECT_EQ(o.dialog.ProgressRange(), std::make_pair(0, 70000));
    // All positions set so far: empty at the start of the erase, full at its end, and back to
    // empty for the programming phase.
    EXPECT_EQ(o.dialog.ProgressPositions(), (std::vector<int>{0, 100, 0}));
    EXPECT_FALSE(o.dialog.TimerRunning(EraseTimer));
    EXPECT_TRUE(o.dialog.TimerRunning(ProgramTimer));
    EXPECT_EQ(o.job.progressPhase, ProgressPhase::Programming);
    EXPECT_EQ(o.job.writtenBlocks, 0u);
    EXPECT_EQ(o.job.percentText.Get(), "0%");

    // The argument is the number of blocks written so far, not an increment: 35000 of 70000 gives
    // 50%, and the bar takes the same number as its position.
    ReportWrittenBlock(o.flasher, 35000);
    EXPECT_EQ(o.job.writtenBlocks, 35000u);
    EXPECT_EQ(o.job.writtenBlocksText.Get(), "35000");
    EXPECT_EQ(o.job.percentText.Get(), "50%");
    EXPECT_EQ(o.dialog.ProgressPositions().back(), 35000);

    FinishRun(o.flasher);
    EXPECT_EQ(o.job.progressPhase, ProgressPhase::Finished);
    EXPECT_FALSE(o.dialog.TimerRunning(ProgramTimer));
    // The dialog's log holds the newest line first, so it is reversed before it is compared with
    // the order in which the steps ran.
    std::vector<std::string> log = o.dialog.Log();
    EXPECT_EQ(CompareLog({log.rbegin(), log.rend()},
                         {"Ereasing flash.............", "Ereased flash ok!", "Erase case time:#ms",
                          "Program flash..........", "Reflash  case time:#ms"}),
              "");
    const auto timers = o.dialog.TimerCalls();
    // Fatal, because the indexing below needs the entries. The erase timer starts at index 0 with
    // the period handed to BeginErase, and the program timer starts at index 2 with 1000 ms.
    ASSERT_EQ(timers.size(), 4u);
    EXPECT_EQ(timers[0].periodMs, 50u);
    EXPECT_EQ(timers[2].id, ProgramTimer);
    EXPECT_EQ(timers[2].periodMs, 1000u);
}

// Makes one scripted answer: the text and its carriage return in a single chunk, sent without
// delay.
sim::Replies Line(const std::string& text) {
    return {sim::Chunk{text + "\r", 0, false, {}}};
}

// The request is repeated until a reply matches, at most eight times. If none matches, one
// readable but wrong sum among the replies is enough for Failed; NoSum is left for a device that
// never gave a readable one.
TEST(VerifyDeviceChecksum, EightAttemptsAndTheRuleForBootloadersWithoutSum) {
    struct Case {
        const char* what;
        std::vector<std::string> replies;  // one per "SUM"; "" is silence
        uint16_t expected;
        image::SumVerdict verdict;
        std::size_t asked;
        // The last sum that could be read, or 0 if there was none. A 0 alone is therefore
        // ambiguous, since a device may also report SUM0000, and the verdict has to tell the two
        // apart.
        uint32_t deviceChecksum;
    };
    using image::SumVerdict;
    const std::vector<std::string> wrong8(8, "SUM1233");
    std::vector<std::string> wrong7Right = std::vector<std::string>(7, "SUM0000");
    wrong7Right.push_back("SUM1234");
    // Seven replies without a sum and then a wrong one: the single readable sum at the end must
    // turn NoSum into Failed.
    std::vector<std::string> unknown7Wrong(7, "ST?");
    unknown7Wrong.push_back("SUM0000");
    const Case cases[] = {
        {"right at once", {"SUM1234"}, 0x1234, SumVerdict::Passed, 1, 0x1234},
        {"lower-case digits", {"SUM12ab"}, 0x12AB, SumVerdict::Passed, 1, 0x12AB},
        {"right at the eighth", wrong7Right, 0x1234, SumVerdict::Passed, 8, 0x1234},
        {"wrong eight times", wrong8, 0x1234, SumVerdict::Failed, 8, 0x1233},
        // Let through, but nothing was compared: the run cannot say the device confirmed.
        {"does not know SUM", std::vector<std::string>(8, "ST?"), 0x1234, SumVerdict::NoSum, 8, 0},
        {"a checksum reply among them", unknown7Wrong, 0x1234, SumVerdict::Failed, 8, 0},
        {"too short to be a checksum", std::vector<std::string>(8, "SUM12"), 0x1234,
         SumVerdict::NoSum, 8, 0},
        // A stray byte before every reply must not turn a wrong sum into a device without
        // "SUM".
        {"a wrong sum after a stray byte", std::vector<std::string>(8, "#SUM1233"), 0x1234,
         SumVerdict::Failed, 8, 0x1233},
        {"the right sum after a stray byte", {"#SUM1234"}, 0x1234, SumVerdict::Passed, 1, 0x1234},
        {"not hexadecimal digits", std::vector<std::string>(8, "SUM12G4"), 0x1234,
         SumVerdict::NoSum, 8, 0},
    };
    for (const Case& c : cases) {
        std::vector<sim::Replies> script;
        for (const std::string& reply : c.replies) {
            script.push_back(reply.empty() ? sim::Replies{} : Line(reply));
        }
        // Each row gets a link and a device of its own, because the script is used up and the
        // heard commands add up as the attempts go on.
        SimLink s(ScriptedInverter(script));
        ASSERT_TRUE(s.Open());
        s.job.replyTimeoutMs = 2000;
        EXPECT_EQ(VerifyDeviceChecksum(s.flasher, c.expected), c.verdict) << c.what;
        // Shows that asking stops at the first match: one request for a sum that is right at once,
        // eight for one that is right at the eighth.
        EXPECT_EQ(s.sim.Heard().size(), c.asked) << c.what;
        EXPECT_EQ(s.job.deviceChecksum, c.deviceChecksum) << c.what;
        for (const auto& heard : s.sim.Heard()) EXPECT_EQ(heard.bytes, "SUM\r");
    }
}

TEST(IdentifyBootloader, GreetingFirstCountsOnlyInDecimalNotation) {
    // The greeting comes as a line of its own, and the real reply follows 30 ms later, well within
    // the reply timeout of 1000 ms.
    const sim::Replies greeting{sim::Chunk{"YSJ\r", 0, false, {}},
                                sim::Chunk{"ST1\r", 30, false, {}}};
    {
        SimLink s(ScriptedInverter({greeting}));
        ASSERT_TRUE(s.Open());
        s.job.replyTimeoutMs = 1000;
        const HandshakeResult r = IdentifyBootloader(s.flasher, ":dsp001\r", Notation::Decimal);
        EXPECT_EQ(r.state, 1);
        // One command heard means the greeting was passed over and the next line was read without
        // asking again.
        EXPECT_EQ(s.sim.Heard().size(), 1u);
    }
    {
        // Greeting and reply in one burst: one line "YSJ\rST1" holds both.
        SimLink s(ScriptedInverter({{sim::Chunk{"YSJ\rST4_0012\r", 0, false, {}}}}));
        ASSERT_TRUE(s.Open());
        s.job.replyTimeoutMs = 1000;
        const HandshakeResult r = IdentifyBootloader(s.flasher, "MOD001\r", Notation::Decimal);
        EXPECT_EQ(r.state, 4);
        EXPECT_EQ(r.resumeLine, 12);
        EXPECT_EQ(s.sim.Heard().size(), 1u);
    }
    {
        // The hexadecimal side asks again; the second answer is a plain one.
        SimLink s(ScriptedInverter({greeting, Line("ST4_01F0")}));
        ASSERT_TRUE(s.Open());
        s.job.replyTimeoutMs = 1000;
        const HandshakeResult r = IdentifyBootloader(s.flasher, ":mcu1\r", Notation::Hexadecimal);
        EXPECT_EQ(r.state, 4);
        EXPECT_EQ(r.resumeLine, 0x1F0);
        EXPECT_EQ(s.sim.Heard().size(), 2u);
    }
}

}  // namespace
