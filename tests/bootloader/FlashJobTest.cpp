// DSP and MCU flash jobs end to end: RunFlashJob against an inverter with a simulated
// bootloader on a pseudo-terminal, checked by the log, the bytes on the wire, the lines
// the device holds afterwards and the phase the job leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrune/bootloader/FlashJob.h"
#include "runs/RunSteps.h"
#include "sim/Bootloaders.h"
#include "tests/bootloader/BootloaderTestKit.h"

namespace {

using namespace kestrune;
using kestrune::testing::CompareLog;
using kestrune::testing::Expand;
using kestrune::testing::ImageFolder;
using kestrune::testing::IntelImage;
using kestrune::testing::Lines;
using kestrune::testing::Target;
using sim::BootloaderKind;
using sim::BootloaderOptions;

// The buffer holds 31 characters plus the terminator and snprintf cuts off the rest. The
// line-number formats passed in here give at most "SD_", a sign and ten digits for a 32-bit int,
// so nothing is lost.
std::string Printf(const char* format, int number) {
    char text[32];
    std::snprintf(text, sizeof text, format, number);
    return text;
}

// These are the raw commands with their closing carriage return and with the baud switch in front.
// Commands() on the bootloader differs on both points: the tests below compare it with texts such
// as "SUM" and expect it to begin at the identification. Expectations for one do not fit the
// other.
std::vector<std::string> HeardBytes(const Target& t) {
    std::vector<std::string> heard;
    for (const sim::HeardCommand& command : t.rig.sim.Heard()) heard.push_back(command.bytes);
    return heard;
}

// The data commands for lines first..last of image, as the flasher of kind writes them.
std::vector<std::string> DataCommands(BootloaderKind kind, const std::vector<std::string>& image,
                                      int first, int last) {
    // Line numbers count from 1, so line n is image[n - 1], and the caller has to keep first at 1
    // or above and last within the image.
    std::vector<std::string> commands;
    for (int n = first; n <= last; ++n) {
        commands.push_back(Printf(kind == BootloaderKind::Mcu ? "SD_%04X" : "SD_%04d", n) +
                           image[n - 1] + "\r");
    }
    return commands;
}

void Append(std::vector<std::string>& to, const std::vector<std::string>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

std::shared_ptr<sim::Bootloader> Make(BootloaderKind kind, BootloaderOptions options = {}) {
    return std::make_shared<sim::Bootloader>(kind, std::move(options));
}

// Any kind other than Mcu maps to the DSP job, Module included, so callers must sort out the
// module first, as ExpectRefused does.
JobKind KindOf(BootloaderKind kind) {
    return kind == BootloaderKind::Mcu ? JobKind::UpdateMcu : JobKind::UpdateDsp;
}

// Module would fall through to the DSP name here. FileOf handles that kind before it asks this
// function.
const char* ImageName(BootloaderKind kind) {
    return kind == BootloaderKind::Mcu ? "mcu.hex" : "dsp.hex";
}

class FlashJobTest : public ::testing::Test {
  protected:
    // One folder serves a whole test, so in tests that loop over cases each new image replaces the
    // one of the same name. The image has to be in place before the job runs, because RunFlashJob
    // is given no path.
    ImageFolder folder;
};

TEST_F(FlashJobTest, DspRunProgramsTheWholeImageVerifyingBeforeThe7FFELine) {
    const std::vector<std::string> image = IntelImage(30, 20);
    folder.Write("dsp.hex", image);
    Target t(std::make_shared<sim::DspBootloader>(), JobKind::UpdateDsp);

    RunFlashJob(t.rig.flasher);

    // CompareLog returns an empty text when the logs agree, so a failure prints the difference
    // itself. The messages are compared exactly as logged, spelling and double spaces included,
    // and can change only together with the flasher's own texts.
    EXPECT_EQ(CompareLog(
                  t.Log(),
                  Expand({"COM7 was opened!", "Connecting..........", "<path>", "Total blocks:30",
                          "Ereasing flash.............", "Ereased flash ok!", "Erase case time:#ms",
                          "Program flash..........", "Verify flash data...............",
                          "Verify flash data ok!", "Reflash  case time:#ms", "Com was closed"},
                         folder.PathOf("dsp.hex"))),
              "");
    EXPECT_EQ(t.rig.job.progressPhase, ProgressPhase::Finished);
    EXPECT_EQ(t.Held(), image);

    std::vector<std::string> wire{"^S008BAUD096\r", ":dsp001\r", ":efh\r", ":st\r"};
    Append(wire, DataCommands(BootloaderKind::Dsp, image, 1, 19));
    wire.push_back("SUM\r");
    Append(wire, DataCommands(BootloaderKind::Dsp, image, 20, 30));
    wire.push_back("SV\r");
    EXPECT_EQ(HeardBytes(t), wire);
    // The address record on line 5 goes out as it is.
    EXPECT_EQ(wire[8], "SD_0005:020000040001F9\r");

    EXPECT_EQ(t.rig.job.writtenBlocks, 30u);
    EXPECT_EQ(t.rig.job.writtenBlocksText.Get(), "30");
    EXPECT_EQ(t.rig.job.percentText.Get(), "100%");
    EXPECT_EQ(t.rig.dialog.ProgressRange(), std::make_pair(0, 30));
    EXPECT_EQ(t.rig.dialog.ProgressPositions().back(), 30);
    // The buttons are switched exactly twice: off when the job starts and on again when it ends.
    // The tests of failed and refused runs expect the same pair, so no way out may leave them
    // disabled.
    EXPECT_EQ(t.rig.dialog.ButtonStates(), (std::vector<bool>{false, true}));
    // The time-out is whatever the last step left behind. A DSP run that stops at a wrong sum ends
    // with 1000 instead, so the value also shows how far the job came.
    EXPECT_EQ(t.rig.job.replyTimeoutMs, 2000u);
    const auto timers = t.rig.dialog.TimerCalls();
    // This has to be an ASSERT, since the checks that follow index four entries. The order matters
    // too: the erase timer is stopped before the program timer starts, so the two do not overlap.
    ASSERT_EQ(timers.size(), 4u);
    EXPECT_TRUE(timers[0].id == EraseTimer && timers[0].start && timers[0].periodMs == 50);
    EXPECT_TRUE(timers[1].id == EraseTimer && !timers[1].start);
    EXPECT_TRUE(timers[2].id == ProgramTimer && timers[2].start && timers[2].periodMs == 1000);
    EXPECT_TRUE(timers[3].id == ProgramTimer && !timers[3].start);
}

TEST_F(FlashJobTest, McuRunProgramsInHexadecimalAndVerifiesAfterTheLastLine) {
    // The image has a 7FFE line at 12, yet the expected wire below runs through all 20 lines
    // without a break: for the MCU that line does not trigger the verification.
    const std::vector<std::string> image = IntelImage(20, 12);
    // The line ending is passed explicitly here, while the other tests take the helper's default.
    // Held() must still equal the image, so the ending in the file must not reach the device.
    folder.Write("mcu.hex", image, "\n");
    Target t(std::make_shared<sim::McuBootloader>(), JobKind::UpdateMcu);

    RunFlashJob(t.rig.flasher);

    EXPECT_EQ(CompareLog(
                  t.Log(),
                  Expand({"COM7 was opened!", "Connecting..........", "<path>", "Total blocks:20",
                          "Ereasing flash.............", "Ereased flash ok!", "Erase case time:#ms",
                          "Program flash..........", "Verify flash data...............",
                          "Verify flash data ok!", "Reflash  case time:#ms", "Com was closed"},
                         folder.PathOf("mcu.hex"))),
              "");
    EXPECT_EQ(t.rig.job.progressPhase, ProgressPhase::Finished);
    EXPECT_EQ(t.Held(), image);

    // The MCU is switched with the 19200 command, whatever the baud list shows.
    std::vector<std::string> wire{"^S008BAUD192\r", ":mcu1\r", ":efh\r", ":st\r"};
    Append(wire, DataCommands(BootloaderKind::Mcu, image, 1, 20));
    // The MCU is told the result of the comparison before the closing "SV": "CHKS" when the sum
    // matched, "CHKF" when it did not. The DSP gets no such command.
    Append(wire, {"SUM\r", "CHKS\r", "SV\r"});
    EXPECT_EQ(HeardBytes(t), wire);
    EXPECT_EQ(wire[4 + 9].substr(0, 7), "SD_000A");
    EXPECT_EQ(t.rig.job.percentText.Get(), "100%");
    EXPECT_EQ(t.rig.job.replyTimeoutMs, 2000u);
}

TEST_F(FlashJobTest, ResumedRunSendsOnlyTheRestAndStillSumsEverything) {
    // Each case fixes where the device stopped earlier. The job must go on at line resume + 1 and
    // send lines - resume lines, for example 150 - 120 = 30 in the first case.
    struct Case {
        const char* what;
        BootloaderKind kind;
        int lines;
        int verifyLine;
        int resume;        // lines the device holds from before
        std::size_t sums;  // "SUM" commands expected
    };
    const Case cases[] = {
        {"DSP ST4_0120, 7FFE among the held lines: nothing to verify", BootloaderKind::Dsp, 150,
         100, 120, 0},
        {"DSP ST4_0120, 7FFE after it: verified with the whole sum", BootloaderKind::Dsp, 150, 130,
         120, 1},
        {"MCU ST4_01F0: lines 497 on", BootloaderKind::Mcu, 520, 0, 0x1F0, 1},
        {"DSP line numbers of five digits", BootloaderKind::Dsp, 10005, 0, 9995, 0},
        {"MCU line numbers of five digits", BootloaderKind::Mcu, 0x10003, 0, 0xFFFA, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> image = IntelImage(c.lines, c.verifyLine);
        folder.Write(ImageName(c.kind), image);
        BootloaderOptions options;
        options.preloaded = Lines(image, 1, c.resume);
        Target t(Make(c.kind, options), KindOf(c.kind));

        RunFlashJob(t.rig.flasher);

        EXPECT_EQ(t.rig.job.progressPhase, ProgressPhase::Finished);
        EXPECT_EQ(t.Held(), image);
        // An erase would wipe the held lines and a start command would begin the image afresh, so
        // a resumed run must send neither.
        EXPECT_EQ(t.bootloader->CountCommands(":efh"), 0u);
        EXPECT_EQ(t.bootloader->CountCommands(":st"), 0u);
        EXPECT_EQ(t.bootloader->CountCommands("SUM"), c.sums);
        const std::vector<int> sent = t.bootloader->DataNumbers();
        // front() and back() on an empty vector are undefined, so the test has to stop here if
        // nothing was sent.
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.front(), c.resume + 1);
        EXPECT_EQ(sent.back(), c.lines);
        // First number, last number and count together pin the range: with the complete image held
        // as well, no line was skipped and none was sent twice.
        EXPECT_EQ(sent.size(), static_cast<std::size_t>(c.lines - c.resume));
        // The log leaves out the start of the erase but still reports its end, because the job
        // passes through that message on the resumed path too.
        EXPECT_FALSE(t.rig.dialog.Logged("Ereasing flash............."));
        EXPECT_TRUE(t.rig.dialog.Logged("Ereased flash ok!"));
        if (c.lines >= 0x10000) {
            EXPECT_TRUE(t.bootloader->StoredLine(0x10000).has_value());
            EXPECT_EQ(t.bootloader->CountCommands("SD_10000:"), 1u);
        } else if (c.lines > 10000) {
            EXPECT_EQ(t.bootloader->CountCommands("SD_10000:"), 1u);
        }
    }
}

TEST_F(FlashJobTest, IdentifiedInState3SkipsEraseAndStartAndProgramsFromLineOne) {
    for (BootloaderKind kind : {BootloaderKind::Dsp, BootloaderKind::Mcu}) {
        SCOPED_TRACE(ImageName(kind));
        const std::vector<std::string> image = IntelImage(12);
        folder.Write(ImageName(kind), image);
        BootloaderOptions options;
        options.identifyState = 3;
        Target t(Make(kind, options), KindOf(kind));

        RunFlashJob(t.rig.flasher);

        std::vector<std::string> expected{
            "COM7 was opened!",       "Connecting..........", "<path>",
            "Total blocks:12",        "Ereased flash ok!",    "Erase case time:#ms",
            "Program flash.........."};
        // IntelImage(12) has no 7FFE line, so the DSP run has no point at which to verify and logs
        // nothing about it. The MCU verifies after its last line in any case.
        if (kind == BootloaderKind::Mcu) {
            Append(expected, {"Verify flash data...............", "Verify flash data ok!"});
        }
        Append(expected, {"Reflash  case time:#ms", "Com was closed"});
        EXPECT_EQ(CompareLog(t.Log(), Expand(expected, folder.PathOf(ImageName(kind)))), "");
        EXPECT_EQ(t.rig.job.progressPhase, ProgressPhase::Finished);
        EXPECT_EQ(t.Held(), image);
        EXPECT_EQ(t.bootloader->CountCommands(":efh"), 0u);
        EXPECT_EQ(t.bootloader->CountCommands(":st"), 0u);
        EXPECT_EQ(t.bootloader->DataNumbers().front(), 1);
    }
}

TEST_F(FlashJobTest, ChecksumThatDiffersFailsTheRun) {
    struct Case {
        BootloaderKind kind;
        std::vector<std::string> afterSums;  // what the device hears after the 8 "SUM"
        uint32_t replyTimeoutMs;
        int heldLines;
    };
    const Case cases[] = {
        {BootloaderKind::Dsp, {"SV"}, 1000, 19},
        {BootloaderKind::Mcu, {"CHKF"}, 2000, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ImageName(c.kind));
        const std::vector<std::string> image = IntelImage(30, 20);
        folder.Write(ImageName(c.kind), image);
        BootloaderOptions options;
        options.wrongSum = true;
        Target t(Make(c.kind, options), KindOf(c.kind));

        RunFlashJob(t.rig.flasher);

        EXPECT_EQ(CompareLog(t.Log(),
                             Expand({"COM7 was opened!", "Connecting..........", "<path>",
                                     "Total blocks:30", "Ereasing flash.............",
                                     "Ereased flash ok!", "Erase case time:#ms",
                                     "Program flash..........", "Verify flash data...............",
                                     "Verify flash data fail!", "Com was closed"},
                                    folder.PathOf(ImageName(c.kind)))),
                  "");
        EXPECT_EQ(t.rig.job.progressPhase, ProgressPhase::Failed);
        EXPECT_EQ(t.rig.job.replyTimeoutMs, c.replyTimeoutMs);
        EXPECT_EQ(t.Held(), Lines(image, 1, c.heldLines));
        const std::vector<std::string> commands = t.bootloader->Commands();
        // The tail is the last nine commands: eight "SUM" and the one that follows them. Comparing
        // it as a block proves that nothing was sent between the attempts or after the final
        // command.
        const std::vector<std::string> tail(
            commands.end() - static_cast<long>(8 + c.afterSums.size()), commands.end());
        // The round brackets select the constructor for count and value, eight copies of "SUM":
        // the job repeats the question that often before it accepts a sum as wrong.
        std::vector<std::string> expected(8, "SUM");
        Append(expected, c.afterSums);
        EXPECT_EQ(tail, expected);
        EXPECT_TRUE(t.rig.dialog.TimerRunning(ProgramTimer));  // left for the timer to reset
    }
}

TEST_F(FlashJobTest, LineThatIsNotAcknowledgedFailsTheRun) {
    struct Case {
        const char* what;
        BootloaderKind kind;
        BootloaderOptions options;
        std::vector<int> sent;
    };
    // Starts from the default options and lets the setter change what the case is about, so an
    // entry in the table names just the fields that differ.
    auto with = [](auto set) {
        BootloaderOptions options;
        set(options);
        return options;
    };
    const Case cases[] = {
        {"DSP, no acknowledgement for line 3",
         BootloaderKind::Dsp,
         with([](auto& o) { o.dropAckLine = 3; }),
         {1, 2, 3, 3}},
        {"DSP, line 5 acknowledged as line 4",
         BootloaderKind::Dsp,
         with([](auto& o) { o.wrongAckLine = 5; }),
         {1, 2, 3, 4, 5, 5}},
        {"MCU, no acknowledgement for line 000A",
         BootloaderKind::Mcu,
         with([](auto& o) { o.dropAckLine = 10; }),
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> image = IntelImage(16);
        folder.Write(ImageName(c.kind), image);
        Target t(Make(c.kind, c.options), KindOf(c.kind));

        RunFlashJob(t.rig.flasher);

        EXPECT_EQ(
            CompareLog(t.Log(), Expand({"COM7 was opened!", "Connecting..........", "<path>",
                                        "Total blocks:16", "Ereasing flash.............",
                                        "Ereased flash ok!", "Erase case time:#ms",
                                        "Program flash..........", "Write fail!", "Com was closed"},
                                       folder.PathOf(ImageName(c.kind)))),
            "");
        EXPECT_EQ(t.rig.job.progressPhase, ProgressPhase::Failed);
        EXPECT_EQ(t.bootloader->DataNumbers(), c.sent);
        EXPECT_EQ(t.rig.job.writtenBlocks, static_cast<uint32_t>(c.sent.back() - 1));
        // A run that breaks off while programming must not send the closing command, because the
        // device holds just part of the image.
        EXPECT_EQ(t.bootloader->CountCommands("SV"), 0u);
    }
}

TEST_F(FlashJobTest, LineAcknowledgedOnTheSecondAttemptGoesThrough) {
    const std::vector<std::string> image = IntelImage(8);
    folder.Write("dsp.hex", image);
    BootloaderOptions options;
    options.dropAckLine = 4;
    // Limits the fault to the first attempt. The cases in the test above leave this option alone,
    // and there the second attempt fails as well.
    options.dropAckTimes = 1;
    Target t(Make(BootloaderKind::Dsp, options), JobKind::UpdateDsp);

    RunFlashJob(t.rig.flasher);

    EXPECT_EQ(t.rig.job.progressPhase, ProgressPhase::Finished);
    EXPECT_EQ(t.bootloader->DataNumbers(), (std::vector<int>{1, 2, 3, 4, 4, 5, 6, 7, 8}));
    EXPECT_EQ(t.Held(), image);
}

// A pulled adapter ends the run at once with the failure line of the step it hit, instead
// of waiting out that step's time-outs and retries; nothing more is sent.
TEST_F(FlashJobTest, PortThatVanishesEndsTheRunAtOnce) {
    // The shortest reply time-out of any step (the identification's): the old path waited
    // at least that long before it gave up on a gone device.
    constexpr uint32_t kShortestTimeoutMs = 1000;
    struct Case {
        const char* what;
        std::function<void(BootloaderOptions&)> fault;
        const char* lastCommand;  // the last command the device heard (its beginning)
        const char* before;       // the last line logged before the loss
        const char* failure;      // the line the run ends with
        ProgressPhase phase;
        int held;  // the device holds lines 1..held
    };
    // The phase depends on where the port is lost. Before programming has begun the job falls back
    // to Idle with "connect fail"; from the first data line on it ends as Failed.
    const std::vector<Case> cases = {
        {"at the identification", [](BootloaderOptions& o) { o.hangupAt = ":dsp"; }, ":dsp001",
         "Total blocks:10", "connect fail", ProgressPhase::Idle, 0},
        {"at the erase", [](BootloaderOptions& o) { o.hangupAt = ":efh"; }, ":efh",
         "Total blocks:10", "connect fail", ProgressPhase::Idle, 0},
        {"after line 4",
         [](BootloaderOptions& o) {
             o.hangupAfterLine = 4;
             o.hangupDelayMs = 0;
         },
         "SD_0004", "Program flash..........", "Write fail!", ProgressPhase::Failed, 4},
        {"at the verification", [](BootloaderOptions& o) { o.hangupAt = "SUM"; }, "SUM",
         "Verify flash data...............", "Verify flash data fail!", ProgressPhase::Failed, 5},
    };
    const std::vector<std::string> image = IntelImage(10, 6);
    folder.Write("dsp.hex", image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BootloaderOptions options;
        c.fault(options);
        Target t(Make(BootloaderKind::Dsp, options), JobKind::UpdateDsp);

        RunFlashJob(t.rig.flasher);

        const std::vector<std::string> log = t.rig.dialog.Log();  // newest first
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[0], "Com was closed");
        EXPECT_EQ(log[1], c.failure);
        const auto before = t.rig.dialog.LoggedAtMs(c.before);
        const auto failed = t.rig.dialog.LoggedAtMs(c.failure);
        // Both times are optional and are dereferenced on the next line, so a message that was not
        // logged has to end the test here.
        ASSERT_TRUE(before && failed);
        EXPECT_LT(*failed - *before, kShortestTimeoutMs);
        EXPECT_EQ(t.rig.job.progressPhase, c.phase);
        EXPECT_EQ(t.Held(), Lines(image, 1, c.held));
        // rfind with start position 0 can match only at the beginning, which makes this a prefix
        // test. It is needed because a data command continues with its record after "SD_0004".
        EXPECT_EQ(t.bootloader->Commands().back().rfind(c.lastCommand, 0), 0u)
            << t.bootloader->Commands().back();
        EXPECT_EQ(t.rig.dialog.ButtonStates(), (std::vector<bool>{false, true}));
    }
}

TEST_F(FlashJobTest, BootloaderWithoutSumIsLetThroughUnconfirmed) {
    for (BootloaderKind kind : {BootloaderKind::Dsp, BootloaderKind::Mcu}) {
        SCOPED_TRACE(ImageName(kind));
        const std::vector<std::string> image = IntelImage(10, 6);
        folder.Write(ImageName(kind), image);
        BootloaderOptions options;
        // The device leaves "SUM" unanswered. That is kept apart from a wrong sum: no answer lets
        // the run finish with a warning and an unverified outcome, a wrong one makes it fail.
        options.knowsSum = false;
        Target t(Make(kind, options), KindOf(kind));

        RunFlashJob(t.rig.flasher);

        EXPECT_EQ(t.rig.job.progressPhase, ProgressPhase::Finished);
        // Nothing was compared: never reported as verified.
        EXPECT_FALSE(t.rig.dialog.Logged("Verify flash data ok!"));
        EXPECT_EQ(t.rig.dialog.Warnings(), std::vector<std::string>{runs::kNoSumWarning});
        EXPECT_EQ(t.rig.job.outcome.Get(), outcome::Unverified(outcome::UnverifiedReason::NoSum));
        EXPECT_EQ(t.bootloader->CountCommands("SUM"), 8u);
        // The MCU still gets its "CHKS" although no sum was compared, so this command on the wire
        // does not prove a verification.
        EXPECT_EQ(t.bootloader->CountCommands("CHKS"), kind == BootloaderKind::Mcu ? 1u : 0u);
        EXPECT_EQ(t.Held(), image);
    }
}

TEST_F(FlashJobTest, DeviceTalkingOddlyStillGetsProgrammed) {
    struct Case {
        const char* what;
        BootloaderKind kind;
        BootloaderOptions options;
        std::vector<std::string> identification;  // the identification lines heard
    };
    auto with = [](auto set) {
        BootloaderOptions options;
        set(options);
        return options;
    };
    // The last two cases show the fallback in the identification: the form with an address is
    // tried twice, then the plain one once. In the others a single attempt has to be enough, even
    // with a greeting ahead of the reply or a reply that arrives two or three bytes at a time.
    const Case cases[] = {
        {"DSP greets with YSJ first",
         BootloaderKind::Dsp,
         with([](auto& o) { o.greetFirst = true; }),
         {":dsp001"}},
        {"DSP greets with YSJ in the same burst as its reply",
         BootloaderKind::Dsp,
         with([](auto& o) {
             o.greetFirst = true;
             o.greetingGapMs = 0;
         }),
         {":dsp001"}},
        {"DSP replies in pieces",
         BootloaderKind::Dsp,
         with([](auto& o) {
             o.splitBytes = 2;
             o.splitGapMs = 5;
         }),
         {":dsp001"}},
        {"MCU replies in pieces",
         BootloaderKind::Mcu,
         with([](auto& o) {
             o.splitBytes = 3;
             o.splitGapMs = 5;
         }),
         {":mcu1"}},
        {"DSP erase takes 5 s",
         BootloaderKind::Dsp,
         with([](auto& o) { o.eraseMs = 5000; }),
         {":dsp001"}},
        {"DSP knows only :dsp",
         BootloaderKind::Dsp,
         with([](auto& o) { o.knowsAddressedIdentify = false; }),
         {":dsp001", ":dsp001", ":dsp"}},
        {"MCU knows only :mcu",
         BootloaderKind::Mcu,
         with([](auto& o) { o.knowsAddressedIdentify = false; }),
         {":mcu1", ":mcu1", ":mcu"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> image = IntelImage(12, 7);
        folder.Write(ImageName(c.kind), image);
        Target t(Make(c.kind, c.options), KindOf(c.kind));

        RunFlashJob(t.rig.flasher);

        EXPECT_EQ(t.rig.job.progressPhase, ProgressPhase::Finished);
        EXPECT_EQ(t.Held(), image);
        const std::vector<std::string> commands = t.bootloader->Commands();
        // One command more than the identification is required, because the check at the end of
        // the loop reads the entry right after it.
        ASSERT_GE(commands.size(), c.identification.size() + 1);
        EXPECT_EQ(
            std::vector<std::string>(commands.begin(),
                                     commands.begin() + static_cast<long>(c.identification.size())),
            c.identification);
        // The erase must follow at once. Another identification at this place would mean that the
        // job had missed a reply it could have used.
        EXPECT_EQ(commands[c.identification.size()], ":efh");
    }
}

// Images that cannot be flashed: not there, a folder, not readable, nothing to program.
// Each is refused with one error line before the port opens: the device hears nothing,
// not the baud switch, not an "SV" (which would leave it waiting in its loader for the
// next run), and the job says why in its outcome. (Damage: DamagedImageTest.cpp.)
enum class Trouble { Missing, Folder, Unreadable, ReadError, Pipe, Device, Empty, WindowOnly };

struct RefusalCase {
    const char* what;
    BootloaderKind kind;
    Trouble trouble;
    const char* line;  // the one log line
    outcome::ImageReason reason;
};

const char* FileOf(BootloaderKind kind) {
    return kind == BootloaderKind::Module ? "module.s19" : ImageName(kind);
}

void ExpectRefused(const RefusalCase& c) {
    SCOPED_TRACE(c.what);
    // Each case gets a folder of its own, since the folders, links and pipes made below would
    // stand in the way of the next case's file.
    ImageFolder own;
    const std::string path = own.PathOf(FileOf(c.kind));
    switch (c.trouble) {
        case Trouble::Missing:
            break;
        case Trouble::Folder:
            std::filesystem::create_directory(path);
            break;
        case Trouble::Unreadable:
            own.Write(FileOf(c.kind), IntelImage(5));
            std::filesystem::permissions(path, std::filesystem::perms::none);
            break;
        case Trouble::ReadError:  // an entry that opens but fails its first read
            // Reading this entry starts at address 0 of the process, which is normally not mapped,
            // so the open succeeds and the read returns an error. A check that merely opens the
            // file would not notice.
            std::filesystem::create_symlink("/proc/self/mem", path);
            break;
        case Trouble::Pipe:  // neither may hold the job: nobody writes to it
            // Opening a pipe for reading normally blocks until a writer appears, so a job that
            // simply opened it would hang. A failed ASSERT leaves this helper only; the caller's
            // loop goes on with the next case.
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            break;
        case Trouble::Device:  // a device that never ends
            std::filesystem::create_symlink("/dev/zero", path);
            break;
        case Trouble::Empty:
            own.Write(FileOf(c.kind), {});
            break;
        case Trouble::WindowOnly:  // every record in the module's excluded window
            // The file has records here, unlike the empty one, but none is left to program, and
            // the job must give the same answer for both.
            own.Write(FileOf(c.kind), kestrune::testing::ModuleImage({0xC000, 0x13FFF}));
            break;
    }
    const bool module = c.kind == BootloaderKind::Module;
    // A module image has no JobKind in this test: its path is handed to RunModuleJob directly,
    // whereas RunFlashJob finds its image through the job kind.
    Target t(Make(c.kind), module ? JobKind::NoJob : KindOf(c.kind));

    if (module) {
        RunModuleJob(t.rig.flasher, path);
    } else {
        RunFlashJob(t.rig.flasher);
    }

    // An image that is not there, or cannot be read, is told with where it was looked for.
    std::vector<std::string> log = {c.line};
    // An image without blocks was found and read, so its log stays at one line. The other three
    // reasons add the folder as a second line.
    if (c.reason == outcome::ImageReason::Missing || c.reason == outcome::ImageReason::Folder ||
        c.reason == outcome::ImageReason::Unreadable) {
        log.push_back("Looked in " + std::filesystem::path(path).parent_path().string());
    }
    // Log() on the target runs from oldest to newest, so the error comes first and the folder
    // after it. The dialog's own Log() runs the other way round.
    EXPECT_EQ(t.Log(), log);
    EXPECT_EQ(t.rig.dialog.Errors(), std::vector<std::string>{c.line});
    // The message indexes the first command heard, which is valid because gtest evaluates the
    // streamed part only after the check has failed, when the list is not empty.
    EXPECT_TRUE(t.rig.sim.Heard().empty()) << "first heard: " << t.rig.sim.Heard()[0].bytes;
    EXPECT_TRUE(t.rig.dialog.MessageBoxes().empty());
    EXPECT_EQ(t.rig.job.outcome.Get(), outcome::ImageRefused(c.reason));
    // A refusal leaves the phase at Idle and not at Failed; the reason is found in the outcome
    // alone.
    EXPECT_EQ(t.rig.job.progressPhase, ProgressPhase::Idle);
    EXPECT_EQ(t.rig.dialog.ButtonStates(), (std::vector<bool>{false, true}));
}

TEST(ImageRefusal, NothingReachesTheDeviceForAnImageThatCannotBeFlashed) {
    using R = outcome::ImageReason;
    const BootloaderKind dsp = BootloaderKind::Dsp;
    const BootloaderKind mcu = BootloaderKind::Mcu;
    const BootloaderKind module = BootloaderKind::Module;
    const RefusalCase cases[] = {
        {"dsp.hex missing", dsp, Trouble::Missing, "dsp.hex can not found!", R::Missing},
        {"mcu.hex missing", mcu, Trouble::Missing, "mcu.hex can not found!", R::Missing},
        {"module image missing", module, Trouble::Missing, "module.s19 can not found!", R::Missing},
        {"dsp.hex is a folder", dsp, Trouble::Folder, "dsp.hex is a folder, not an image!",
         R::Folder},
        {"mcu.hex is a folder", mcu, Trouble::Folder, "mcu.hex is a folder, not an image!",
         R::Folder},
        {"module image is a folder", module, Trouble::Folder,
         "module.s19 is a folder, not an image!", R::Folder},
        {"dsp.hex fails its first read", dsp, Trouble::ReadError, "dsp.hex can not be read!",
         R::Unreadable},
        {"mcu.hex fails its first read", mcu, Trouble::ReadError, "mcu.hex can not be read!",
         R::Unreadable},
        {"dsp.hex is a pipe", dsp, Trouble::Pipe, "dsp.hex can not be read!", R::Unreadable},
        {"mcu.hex is /dev/zero", mcu, Trouble::Device, "mcu.hex can not be read!", R::Unreadable},
        {"module image is a pipe", module, Trouble::Pipe, "module.s19 can not be read!",
         R::Unreadable},
        {"empty dsp.hex", dsp, Trouble::Empty, "dsp.hex has no blocks!", R::Empty},
        {"empty mcu.hex", mcu, Trouble::Empty, "mcu.hex has no blocks!", R::Empty},
        {"empty module image", module, Trouble::Empty, "module.s19 has no blocks!", R::Empty},
        {"module image with only records in the excluded window", module, Trouble::WindowOnly,
         "module.s19 has no blocks!", R::Empty},
    };
    for (const RefusalCase& c : cases) ExpectRefused(c);
}

TEST(ImageRefusal, ImageWithoutReadPermissionIsRefusedBeforeThePortOpens) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads a file whatever its mode says";
    const RefusalCase cases[] = {
        {"dsp.hex", BootloaderKind::Dsp, Trouble::Unreadable, "dsp.hex can not be read!",
         outcome::ImageReason::Unreadable},
        {"module image", BootloaderKind::Module, Trouble::Unreadable, "module.s19 can not be read!",
         outcome::ImageReason::Unreadable},
    };
    for (const RefusalCase& c : cases) ExpectRefused(c);
}

// The job reads its image once: what it checked is what it sends, though the file is
// removed or copied over while the board is being flashed.
TEST_F(FlashJobTest, AnImageChangedOnTheDiskMidRunIsSentAsItWasChecked) {
    const std::vector<std::string> image = IntelImage(6);
    // Nine lines instead of six, so if the job read the file again, the held lines could not match
    // the first image.
    const std::vector<std::string> other = IntelImage(9, 3);
    for (BootloaderKind kind : {BootloaderKind::Dsp, BootloaderKind::Mcu}) {
        for (const bool removed : {true, false}) {
            SCOPED_TRACE(std::string(ImageName(kind)) + (removed ? " removed" : " copied over"));
            const std::string path = folder.PathOf(ImageName(kind));
            folder.Write(ImageName(kind), image);
            BootloaderOptions options;
            options.onLine = [&, path](const std::string& line) {
                if (line != ":st") return;
                // Removing comes first in both variants, so the copied-over case puts a new file
                // in place and does not write into the old one.
                std::filesystem::remove(path);
                if (!removed) folder.Write(ImageName(kind), other);
            };
            Target t(Make(kind, options), KindOf(kind));

            RunFlashJob(t.rig.flasher);

            EXPECT_EQ(t.rig.job.progressPhase, ProgressPhase::Finished);
            EXPECT_EQ(t.Held(), image);
        }
    }
}

TEST_F(FlashJobTest, JobsWithoutImageOnlyOpenAndCloseThePort) {
    for (JobKind kind : {JobKind::ReadVersion, JobKind::ResetEeprom}) {
        folder.Write("dsp.hex", IntelImage(5));
        Target t(Make(BootloaderKind::Dsp), kind);
        // With negotiation off no baud command goes out, which the empty list of heard commands
        // relies on. The expected log has no "COM7 was opened!" either.
        t.rig.dialog.SetNegotiate(false);

        RunFlashJob(t.rig.flasher);

        EXPECT_EQ(CompareLog(t.Log(), {"Connecting..........", "Com was closed"}), "");
        EXPECT_TRUE(t.rig.sim.Heard().empty());
        EXPECT_EQ(t.rig.dialog.ButtonStates(), (std::vector<bool>{false, true}));
        EXPECT_EQ(t.rig.job.progressPhase, ProgressPhase::Idle);
    }
}

TEST_F(FlashJobTest, PortThatCannotBeOpenedOnlyReenablesTheButtons) {
    folder.Write("dsp.hex", IntelImage(5));
    Target t(Make(BootloaderKind::Dsp), JobKind::UpdateDsp);
    // A port name that cannot be opened. The image is valid, so the run gets past the image check
    // and stops at the port.
    t.rig.dialog.SetPortName("COM0");

    RunFlashJob(t.rig.flasher);

    // Even "Com was closed" is missing, since there was no open port to close. The user learns of
    // the failure from the message box.
    EXPECT_TRUE(t.Log().empty());
    EXPECT_EQ(t.rig.dialog.MessageBoxes(), (std::vector<std::string>{"Cannot open serial port"}));
    EXPECT_EQ(t.rig.dialog.ButtonStates(), (std::vector<bool>{false, true}));
    EXPECT_TRUE(t.bootloader->Commands().empty());
}

}  // namespace
