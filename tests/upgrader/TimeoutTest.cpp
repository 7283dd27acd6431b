// The paths that wait out the protocol's time-outs, and the fault matrix of the DSP path.
// They run on a faster clock than the other upgrader tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runs/RunSteps.h"
#include "sim/Inverter.h"
#include "tests/support/ImageFiles.h"
#include "tests/upgrader/UpgraderTestKit.h"
#include "upgrader/bootloader/NumberedProtocol.h"
#include "upgrader/commands/UpgradeMainUnit.h"
#include "upgrader/serial/Connect.h"

namespace {

using namespace upgrader;
using testsupport::CompareLog;
using testsupport::ImageFolder;
using upgrader::testing::DspImage;
using upgrader::testing::MainUnitRig;
using upgrader::testing::ReplyLine;
using upgrader::testing::ScriptedRig;

constexpr const char* kProgram = "vexa-upgrader";
constexpr const char* kConfirm = "Update|You will update firmware, are you sure? (Yes/No)";

void RunUpgrade(MainUnitRig& rig) {
    OnUpgradeMainUnit(rig.upgrader, rig.runner);
    rig.runner.Join();
}

std::size_t Count(const std::vector<std::string>& heard, const std::string& command) {
    return static_cast<std::size_t>(std::count(heard.begin(), heard.end(), command));
}

TEST(ConnectTimeout, TenUnansweredRequestsThenCanNotOpen) {
    sim::MainUnit::Options silent;
    silent.banner = false;
    silent.answerBaudRequest = false;
    MainUnitRig rig(silent);
    ConnectDevice(rig.upgrader);
    EXPECT_FALSE(rig.port.IsOpen());
    EXPECT_EQ(rig.unit->BaudRequests(), 10);
    EXPECT_EQ(rig.Heard(), std::vector<std::string>(10, "BDR96\r"));
    EXPECT_EQ(rig.ops.Boxes(), std::vector<std::string>{"|Can not open serial port"});
    EXPECT_TRUE(rig.ops.Log().empty());
    // The port opened; the unit never answered.
    EXPECT_EQ(rig.state.outcome.Get(), outcome::Of(outcome::Kind::NoAnswer));
}

TEST(HandshakeTimeout, PlainIdentifyAfterFiveUnansweredAddressedOnes) {
    sim::BootloaderOptions options;
    options.knowsAddressedIdentify = false;
    MainUnitRig rig(upgrader::testing::OneBanner(), options);
    ASSERT_TRUE(rig.OpenAt9600());
    const HandshakeResult r = RunHandshake(rig.upgrader, JobKind::UpdateDsp);
    EXPECT_TRUE(r.reached);
    std::vector<std::string> expected(5, ":dsp001\r");
    expected.insert(expected.end(), {":dsp\r", ":efh\r", ":st\r"});
    EXPECT_EQ(rig.Heard(), expected);
    EXPECT_EQ(rig.state.replyTimeoutMs.load(), 8000u);
}

TEST(HandshakeTimeout, SilentDeviceCostsFivePassesOfBothIdentifications) {
    sim::BootloaderOptions options;
    options.silent = true;
    MainUnitRig rig(upgrader::testing::OneBanner(), options);
    ASSERT_TRUE(rig.OpenAt9600());
    const HandshakeResult r = RunHandshake(rig.upgrader, JobKind::UpdateDsp);
    EXPECT_FALSE(r.reached);
    EXPECT_EQ(r.resumeLine, 0);
    const std::vector<std::string> heard = rig.Heard();
    EXPECT_EQ(heard.size(), 50u);
    EXPECT_EQ(Count(heard, ":dsp001\r"), 25u);
    EXPECT_EQ(Count(heard, ":dsp\r"), 25u);
    EXPECT_EQ(rig.ops.Log(), std::vector<std::string>{"connect fail"});
    EXPECT_EQ(rig.state.replyTimeoutMs.load(), 8000u);
}

TEST(RunHandshake, FailedStepsRepeatInTheNextPassThenConnectFail) {
    // ":efh" is never acknowledged: pass 1 identifies, passes 2 to 5 ask for the erase.
    ScriptedRig rig({ReplyLine("ST1_0000")});
    const HandshakeResult r = RunHandshake(rig.upgrader, JobKind::UpdateDsp);
    EXPECT_FALSE(r.reached);
    EXPECT_EQ(rig.ops.Log(), std::vector<std::string>{"connect fail"});
    EXPECT_EQ(rig.sim.Heard().size(), 1u + 4u * 5u);
    EXPECT_EQ(rig.state.replyTimeoutMs.load(), 8000u);
    EXPECT_EQ(rig.state.progressPhase.load(), ProgressPhase::Idle);
}

TEST(DspJob, SumCheckOutcomes) {
    struct Case {
        const char* what;
        bool wrongSum;
        bool knowsSum;
        ProgressPhase phase;
        std::vector<std::string> tail;  // log after "Verify flash data..............."
        std::size_t sumsAsked;
    };
    const Case cases[] = {
        {"device without SUM is let through, unconfirmed",
         false,
         false,
         ProgressPhase::Finished,
         {runs::kNoSumWarning, "Reflash duration:  #ms"},
         10},
        {"wrong SUM fails the run before the 3FFE line",
         true,
         true,
         ProgressPhase::Failed,
         {"Verify flash data fail!"},
         10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageFolder folder(kProgram);
        const std::vector<std::string> image = DspImage(12, 8);
        folder.Write("dsp.hex", image);
        sim::BootloaderOptions options;
        options.wrongSum = c.wrongSum;
        options.knowsSum = c.knowsSum;
        MainUnitRig rig(upgrader::testing::OneBanner(), options);
        RunUpgrade(rig);

        EXPECT_EQ(rig.state.progressPhase.load(), c.phase);
        EXPECT_EQ(rig.bootloader->CountCommands("SUM"), c.sumsAsked);
        const std::vector<std::string> log = rig.ops.Log();
        const auto verify = std::find(log.begin(), log.end(), "Verify flash data...............");
        ASSERT_NE(verify, log.end());
        EXPECT_EQ(CompareLog({verify + 1, log.end()}, c.tail), "");
        if (c.phase == ProgressPhase::Failed) {
            EXPECT_EQ(rig.bootloader->DataNumbers().back(), 7);  // line 8 never sent
            EXPECT_EQ(rig.state.deviceChecksum.load(),
                      static_cast<uint16_t>(rig.bootloader->HeldSum() + 1));
        } else {
            EXPECT_EQ(rig.Held(), image);
        }
        EXPECT_TRUE(rig.ops.ButtonEnabled());
        EXPECT_FALSE(rig.port.IsOpen());
    }
}

// Every fault the upgrader has to survive on its DSP path, end to end: each row says how
// the run ends, with which last log line and message boxes, and what the device holds.
TEST(DspFaultMatrix, EachFaultEndsAsPromised) {
    constexpr int kLines = 30;
    constexpr int kVerify = 20;
    struct Row {
        const char* fault;
        sim::BootloaderOptions options;
        ProgressPhase phase;
        std::string lastLog;
        std::vector<std::string> boxes;  // after the confirmation
        bool holdsImage;                 // the device ends holding exactly the image
        bool resumeAfter = false;        // a second run resumes and completes
        // The image is written as real files carry it (AsRealFilesCarryIt).
        bool realFile = false;
        // Not empty: every command the bootloader hears, in order.
        std::vector<std::string> commands = {};
        std::size_t linesSent = 0;       // data commands of the first run (0: not counted)
        bool paced = false;              // on a wire of the line's pace, a byte at a time
        // Finished, but not confirmed by the device: why.
        outcome::UnverifiedReason unverified = outcome::UnverifiedReason::None;
    };
    using outcome::UnverifiedReason;
    const std::string lost = runs::kFinishNotDelivered;
    auto with = [](auto set) {
        sim::BootloaderOptions o;
        set(o);
        return o;
    };
    const std::string ok = "Reflash duration:  #ms";
    const std::vector<std::string> image = DspImage(kLines, kVerify);
    const Row rows[] = {
        {"dropped reply to line 7: sent again",
         with([](auto& o) {
             o.dropAckLine = 7;
             o.dropAckTimes = 1;
         }),
         ProgressPhase::Finished,
         ok,
         {},
         true},
        {"garbage before the reply to line 7",
         with([](auto& o) { o.garbageLine = 7; }),
         ProgressPhase::Finished,
         ok,
         {},
         true},
        {"replies split in chunks of 3 bytes",
         with([](auto& o) {
             o.splitBytes = 3;
             o.splitGapMs = 40;
         }),
         ProgressPhase::Finished,
         ok,
         {},
         true},
        // 5 s short of the time-out: 50 ms of real time on this clock, which a stall of a
        // loaded machine does not outlast.
        {"replies 3 s late, inside the 8 s time-out",
         with([](auto& o) { o.replyDelayMs = 3000; }),
         ProgressPhase::Finished,
         ok,
         {},
         true},
        // Each reply's LF stays on the line before the next reply: once read as the start
        // of every state reply, it made the erase go out 25 times.
        {"replies that end in CR LF",
         with([](auto& o) { o.style.crlf = true; }),
         ProgressPhase::Finished,
         ok,
         {},
         true,
         false,
         false,
         {},
         kLines},
        {"noise bytes inside every reply",
         with([](auto& o) { o.style.noiseInside = std::string("\x00\xFE\x7F", 3); }),
         ProgressPhase::Finished,
         ok,
         {},
         true,
         false,
         false,
         {},
         kLines},
        {"noise before and inside replies split in chunks",
         with([](auto& o) {
             o.noise = std::string("\x00\xFE\x7F", 3);
             o.style.noiseInside = std::string("\x01\x80", 2);
             o.splitBytes = 3;
             o.splitGapMs = 40;
         }),
         ProgressPhase::Finished,
         ok,
         {},
         true,
         false,
         false,
         {},
         kLines},
        // The late answer's pieces may fall among a later line's (the simulated device
        // sends each piece when it is due): that line goes again, and the run goes on.
        {"one late reply past the time-out, replies split in chunks",
         with([](auto& o) {
             o.lateReplyLine = 3;
             o.lateReplyMs = 8100;
             o.splitBytes = 3;
             o.splitGapMs = 2;
         }),
         ProgressPhase::Finished,
         ok,
         {},
         true},
        {"noise before and inside every reply, CR LF, on the wire's pace",
         with([](auto& o) {
             o.noise = std::string("\x00\xFE\x7F", 3);
             o.style.noiseInside = std::string("\x01\x80", 2);
             o.style.crlf = true;
         }),
         ProgressPhase::Finished,
         ok,
         {},
         true,
         false,
         false,
         {},
         kLines,
         true},
        {"wrong SUM",
         with([](auto& o) { o.wrongSum = true; }),
         ProgressPhase::Failed,
         "Verify flash data fail!",
         {},
         false},
        {"line 7 never acknowledged",
         with([](auto& o) { o.dropAckLine = 7; }),
         ProgressPhase::Failed,
         "Write fail!",
         {"|Reflash fault!"},
         false},
        {"line 7 acknowledged with the number before it",
         with([](auto& o) { o.wrongAckLine = 7; }),
         ProgressPhase::Failed,
         "Write fail!",
         {"|Reflash fault!"},
         false},
        {"device silent after line 12",
         with([](auto& o) { o.silentAfterLine = 12; }),
         ProgressPhase::Failed,
         "Write fail!",
         {"|Reflash fault!"},
         false},
        // Before the announcement too: the unit is then heard at 9600 at once.
        {"noise with a NUL before the announcement and every reply",
         with([](auto& o) { o.noise = std::string("\x00\xFE\x7F", 3); }),
         ProgressPhase::Finished,
         ok,
         {},
         true,
         false,
         false,
         {},
         kLines},
        // Line 3 goes out again after the 8 s time-out; its late acknowledgement, held
        // until then, meets a later line's exchange (on the wire's pace, a line or two on)
        // and is waited past: no later line goes out twice.
        {"one late reply past the time-out",
         with([](auto& o) {
             o.lateReplyLine = 3;
             o.lateUntilResent = true;
             o.lateReplyMs = 100;
         }),
         ProgressPhase::Finished,
         ok,
         {},
         true,
         false,
         false,
         {},
         kLines + 1,
         true},
        {"SUM reply trickled, a byte every 2 ms",
         with([](auto& o) {
             o.sumSplitBytes = 1;
             o.sumSplitGapMs = 2;
         }),
         ProgressPhase::Finished,
         ok,
         {},
         true,
         false,
         false,
         {},
         kLines},
        {"port vanishes after line 12, then a second run resumes",
         with([](auto& o) { o.hangupAfterLine = 12; }),
         ProgressPhase::Failed,
         "Write fail!",
         {"|Reflash fault!"},
         false,
         true},
        {"port vanishes after line 25, beyond the 3FFE line, then a second run resumes",
         with([](auto& o) { o.hangupAfterLine = 25; }),
         ProgressPhase::Failed,
         "Write fail!",
         {"|Reflash fault!"},
         false,
         true},
        // Sent nothing and finished, the unit would be reported updated: whatever it holds,
        // it is no line of this image. The dialog's timer says "Update failed, please retry".
        {"a resume point far past the image",
         with([](auto& o) { o.claimedResumeLine = 9999; }),
         ProgressPhase::Failed,
         "Resume point 9999 is past the image's 30 lines: not trusted",
         {},
         false,
         false,
         false,
         {":dsp001"}},
        {"a resume point one past the last line",
         with([](auto& o) { o.claimedResumeLine = kLines + 1; }),
         ProgressPhase::Failed,
         "Resume point 31 is past the image's 30 lines: not trusted",
         {},
         false,
         false,
         false,
         {":dsp001"}},
        // Its sum is never asked: the run cannot say the unit confirmed the image.
        {"a unit that holds every line: nothing left to send",
         with([&image](auto& o) { o.preloaded = image; }),
         ProgressPhase::Finished,
         ok,
         {},
         true,
         false,
         false,
         {":dsp001", "SV"},
         0,
         false,
         UnverifiedReason::ResumedPastCheck},
        {"a unit that kept lines 1 to 25 of another image: resumed past the check",
         with([](auto& o) { o.keptLines = 25; }),
         ProgressPhase::Finished,
         ok,
         {},
         false,
         false,
         false,
         {},
         0,
         false,
         UnverifiedReason::ResumedPastCheck},
        // Its sum covers what it kept: the check catches it.
        {"a unit that kept lines 1 to 12 of another image: resumed before the check",
         with([](auto& o) { o.keptLines = 12; }),
         ProgressPhase::Failed,
         "Verify flash data fail!",
         {},
         false},
        {"a unit without SUM: let through, unconfirmed",
         with([](auto& o) { o.knowsSum = false; }),
         ProgressPhase::Finished,
         ok,
         {},
         true,
         false,
         false,
         {},
         0,
         false,
         UnverifiedReason::NoSum},
        // Taken for answers without a sum, they passed a wrong flash after 10 cycles.
        {"a line feed before every SUM reply, and a wrong sum",
         with([](auto& o) {
             o.sumNoise = "\n";
             o.wrongSum = true;
         }),
         ProgressPhase::Failed,
         "Verify flash data fail!",
         {},
         false},
        {"a stray byte before every SUM reply, and a wrong sum",
         with([](auto& o) {
             o.sumNoise = "#";
             o.wrongSum = true;
         }),
         ProgressPhase::Failed,
         "Verify flash data fail!",
         {},
         false},
        // The unit holds the image but maybe not the command that starts it: never
        // "Update success". The next run resumes past the check.
        {"the line drops as SV goes out",
         with([](auto& o) { o.hangupAt = "SV"; }),
         ProgressPhase::Failed,
         lost,
         {},
         true},
        {"the line drops right after the last data line",
         with([](auto& o) { o.hangupAfterLine = kLines; }),
         ProgressPhase::Failed,
         lost,
         {},
         true},
        {"a loader that checks its records, an image as real files carry it",
         with([](auto& o) { o.strictRecords = true; }),
         ProgressPhase::Finished,
         ok,
         {},
         true,
         false,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fault);
        ImageFolder folder(kProgram);
        folder.Write("dsp.hex", row.realFile ? testsupport::AsRealFilesCarryIt(image) : image);
        std::map<int, std::string> held;
        {
            sim::MainUnit::Options unit = upgrader::testing::OneBanner();
            unit.noise = row.options.noise;
            unit.style = row.options.style;
            MainUnitRig rig(unit, row.options);
            rig.sim.SetWirePacing(row.paced);
            RunUpgrade(rig);
            EXPECT_EQ(rig.state.progressPhase.load(), row.phase);
            if (row.linesSent > 0) {
                EXPECT_EQ(rig.bootloader->DataNumbers().size(), row.linesSent);
                EXPECT_EQ(rig.bootloader->CountCommands("SUM"), 1u);
            }
            const std::vector<std::string> log = rig.ops.Log();
            ASSERT_FALSE(log.empty());
            EXPECT_EQ(CompareLog({log.back()}, {row.lastLog}), "");
            EXPECT_EQ(rig.state.outcome.Get(),
                      upgrader::testing::OutcomeEndingWith(row.lastLog, row.unverified));
            EXPECT_EQ(rig.ops.Warnings(), upgrader::testing::WarningsOf(row.unverified));
            if (row.phase == ProgressPhase::Failed) {
                EXPECT_EQ(rig.ops.Errors(), std::vector<std::string>{row.lastLog});
            }
            std::vector<std::string> boxes = rig.ops.Boxes();
            ASSERT_FALSE(boxes.empty());
            EXPECT_EQ(boxes.front(), kConfirm);
            EXPECT_EQ(std::vector<std::string>(boxes.begin() + 1, boxes.end()), row.boxes);
            EXPECT_EQ(rig.Held() == image, row.holdsImage);
            // Whatever the line does, the flash is erased at most once.
            EXPECT_LE(rig.bootloader->CountCommands(":efh"), 1u);
            if (!row.commands.empty()) {
                EXPECT_EQ(rig.bootloader->Commands(), row.commands);
            }
            EXPECT_FALSE(rig.port.IsOpen());
            EXPECT_TRUE(rig.ops.ButtonEnabled());
            held = rig.bootloader->StoredLines();
        }
        if (!row.resumeAfter) continue;

        // The same device, plugged in again: it holds what it had acknowledged.
        sim::BootloaderOptions again;
        for (const auto& [number, line] : held) {
            ASSERT_EQ(number, static_cast<int>(again.preloaded.size()) + 1);
            again.preloaded.push_back(line);
        }
        const int resumeFrom = static_cast<int>(again.preloaded.size()) + 1;
        MainUnitRig rig(upgrader::testing::OneBanner(), again);
        RunUpgrade(rig);
        EXPECT_EQ(rig.state.progressPhase.load(), ProgressPhase::Finished);
        EXPECT_EQ(CompareLog({rig.ops.Log().back()}, {ok}), "");
        // Resumed past the 3FFE line, the sum is never asked.
        EXPECT_EQ(rig.state.outcome.Get(),
                  resumeFrom <= kVerify
                      ? outcome::Of(outcome::Kind::Finished)
                      : outcome::Unverified(outcome::UnverifiedReason::ResumedPastCheck));
        EXPECT_EQ(rig.Held(), image);
        const std::vector<int> sent = rig.bootloader->DataNumbers();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.front(), resumeFrom);
        EXPECT_EQ(rig.bootloader->CountCommands(":efh"), 0u);
        EXPECT_EQ(rig.bootloader->CountCommands("SUM"), resumeFrom <= kVerify ? 1u : 0u);
    }
}

}  // namespace
