// The whole DSP run through the upgrade button's handler and the job thread, against the
// simulated main unit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ShutdownRequest.h"
#include "tests/support/ImageFiles.h"
#include "tests/upgrader/UpgraderTestKit.h"
#include "upgrader/bootloader/ImageInfo.h"
#include "upgrader/bootloader/Progress.h"
#include "upgrader/commands/UpgradeMainUnit.h"

namespace {

using namespace upgrader;
using testsupport::CompareLog;
using testsupport::ImageFolder;
using upgrader::testing::DspImage;
using upgrader::testing::MainUnitRig;
using upgrader::testing::PathLog;

constexpr const char* kProgram = "vexa-upgrader";

// Starts the run as the button does and waits for the job to end.
void RunUpgrade(MainUnitRig& rig) {
    // The handler may hand the run to the job thread or refuse it. Join has to return in both
    // cases, and after it the tests read log, state and device without polling.
    OnUpgradeMainUnit(rig.upgrader, rig.runner);
    rig.runner.Join();
}

// Strings the sections together in the order given, so a test names only those its run should log;
// a resumed run leaves out kEraseLog.
std::vector<std::string> Concat(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// What a run logs before the handshake does anything visible: the opened port, the path in pieces,
// the block count and the banner lines. blocks is the count of the whole image, also when the run
// resumes part of the way in.
std::vector<std::string> StartLog(const MainUnitRig& rig, const std::string& imagePath,
                                  uint32_t blocks) {
    return Concat({{rig.sim.SlavePath() + " was opened!"},
                   PathLog(imagePath),
                   {"Total blocks:" + std::to_string(blocks), " ", " ", std::string(50, ' '),
                    "****************Updating Firmware***********************",
                    std::string(50, ' '), "Connecting ........."}});
}

const std::vector<std::string> kEraseLog = {"Erasing flash ............."};
// The "#" takes the place of a measured time, which differs from run to run. Lists that hold one
// go through CompareLog and are not compared with ==.
const std::vector<std::string> kProgramLog = {"Erased flash ok! ", "Erase duration: #ms",
                                              "Program flash ........."};
// These lines belong to a run that asked for the sum; a run resumed past the check logs a warning
// in their place.
const std::vector<std::string> kVerifyLog = {"Verify flash data...............",
                                             "Verify flash data ok!"};
const std::vector<std::string> kEndLog = {"Reflash duration:  #ms"};

TEST(DspJob, FullRunLeavesTheDeviceHoldingExactlyTheImage) {
    ImageFolder folder(kProgram);
    // Thirty lines, with the 3FFE line as number 20. That position decides where "SUM" is expected
    // below.
    const std::vector<std::string> image = DspImage(30, 20);
    folder.Write("dsp.hex", image);
    MainUnitRig rig;
    RunUpgrade(rig);

    // The device's own content is compared with the image line by line, so a lost, doubled or
    // misplaced line shows here whatever the log says.
    EXPECT_EQ(rig.Held(), image);
    EXPECT_EQ(rig.state.progressPhase.load(), ProgressPhase::Finished);
    const std::string path = folder.PathOf("dsp.hex");
    EXPECT_EQ(CompareLog(rig.ops.Log(), Concat({StartLog(rig, path, 30), kEraseLog, kProgramLog,
                                                kVerifyLog, kEndLog})),
              "");
    // The confirmation is the only box: a run that succeeds reports its end in the log.
    EXPECT_EQ(rig.ops.Boxes(),
              std::vector<std::string>{"Update|You will update firmware, are you sure? (Yes/No)"});

    // Every line once, numbered, with its carriage return; the sum asked at line 20; "SV".
    const std::vector<std::string> heard = rig.Heard();
    // The handshake on a fresh device: identify, erase, start. With 30 data lines, "SUM" and "SV"
    // the device hears 35 commands in all.
    std::vector<std::string> expected = {":dsp001\r", ":efh\r", ":st\r"};
    for (int n = 1; n <= 30; ++n) {
        if (n == 20) expected.push_back("SUM\r");
        char number[8];
        std::snprintf(number, sizeof number, "%04d", n);
        expected.push_back("SD_" + std::string(number) + image[n - 1] + "\r");
    }
    expected.push_back("SV\r");
    EXPECT_EQ(heard, expected);

    EXPECT_EQ(rig.state.writtenBlocks.load(), 30u);
    EXPECT_EQ(rig.state.writtenBlocksText.Get(), "30");
    EXPECT_EQ(rig.state.percentText.Get(), "100%");
    EXPECT_FALSE(rig.port.IsOpen());
    // The button has to come back by itself when the job ends, or no second run could be started.
    EXPECT_TRUE(rig.ops.ButtonEnabled());
    const std::vector<std::string> calls = rig.ops.Calls();
    EXPECT_EQ(calls.front(), "total 30");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "range 0 30"), calls.end());
    EXPECT_EQ(calls.back(), "button 1");
    // Timer 2 must be stopped before the button is enabled again, so the order of the last two
    // calls is checked and not just their presence.
    EXPECT_EQ(*(calls.end() - 2), "stop 2");
}

TEST(DspJob, ResumesAfterTheLinesTheDeviceHolds) {
    struct Case {
        const char* what;
        int held;       // lines already on the device
        bool sumAsked;  // the 3FFE line (20) is still to be sent
    };
    const Case cases[] = {
        {"resumed before the 3FFE line: the sum covers the skipped lines", 12, true},
        {"resumed at the 3FFE line: no sum, unconfirmed", 20, false},
        {"resumed beyond the 3FFE line: no sum, unconfirmed", 25, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageFolder folder(kProgram);
        const std::vector<std::string> image = DspImage(30, 20);
        folder.Write("dsp.hex", image);
        sim::BootloaderOptions options;
        // The device starts with exactly the first c.held lines, so its last stored number is
        // c.held.
        options.preloaded.assign(image.begin(), image.begin() + c.held);
        MainUnitRig rig(upgrader::testing::OneBanner(), options);
        RunUpgrade(rig);

        EXPECT_EQ(rig.Held(), image);
        EXPECT_EQ(rig.state.progressPhase.load(), ProgressPhase::Finished);
        // A run that never asked for the sum must not claim a plain finish, although the device
        // holds the full image.
        EXPECT_EQ(rig.state.outcome.Get(),
                  c.sumAsked ? outcome::Of(outcome::Kind::Finished)
                             : outcome::Unverified(outcome::UnverifiedReason::ResumedPastCheck));
        const std::vector<int> sent = rig.bootloader->DataNumbers();
        // front() below needs at least one element.
        ASSERT_FALSE(sent.empty());
        // With 12 lines held the first one sent is 13 and 18 follow in all; with 20 held it is 21
        // and 10; with 25 held it is 26 and 5.
        EXPECT_EQ(sent.front(), c.held + 1);
        EXPECT_EQ(sent.size(), static_cast<std::size_t>(30 - c.held));
        EXPECT_EQ(rig.bootloader->CountCommands("SUM"), c.sumAsked ? 1u : 0u);
        // An erase here would wipe the very lines the run resumes after.
        EXPECT_EQ(rig.bootloader->CountCommands(":efh"), 0u);
        // The skipped erase still logs its end, timed from the last erase start.
        EXPECT_EQ(CompareLog(
                      rig.ops.Log(),
                      Concat({StartLog(rig, folder.PathOf("dsp.hex"), 30), kProgramLog,
                              c.sumAsked ? kVerifyLog
                                         : std::vector<std::string>{runs::kResumedPastCheckWarning},
                              kEndLog})),
                  "");
    }
}

TEST(DspJob, ImagesThatCannotBeProgrammedNeverReachTheDevice) {
    enum class Make { Nothing, Lines, Folder, Pipe };
    struct Case {
        const char* what;
        Make make;
        std::vector<std::string> boxes;  // after the confirmation
        std::vector<std::string> log;
        outcome::ImageReason reason;
    };
    // A file that cannot be opened is told in a box, while an empty one opens well enough and is
    // told by an error line in the log. No case uses both.
    const Case cases[] = {
        {"missing dsp.hex",
         Make::Nothing,
         {"|cannot open file: dsp.hex does not exist"},
         {},
         outcome::ImageReason::Missing},
        {"a folder named dsp.hex",
         Make::Folder,
         {"|cannot open file: dsp.hex is a folder"},
         {},
         outcome::ImageReason::Folder},
        {"a pipe named dsp.hex",
         Make::Pipe,
         {"|cannot open file: dsp.hex may not be read"},
         {},
         outcome::ImageReason::Unreadable},
        {"empty dsp.hex", Make::Lines, {}, {"dsp.hex has no blocks!"}, outcome::ImageReason::Empty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageFolder folder(kProgram);
        const std::string path = folder.PathOf("dsp.hex");
        // Make::Lines with no lines gives a file that exists but is empty, unlike Make::Nothing,
        // which creates none.
        if (c.make == Make::Lines) folder.Write("dsp.hex", {});
        if (c.make == Make::Folder) std::filesystem::create_directory(path);
        if (c.make == Make::Pipe) {
            // Nothing ever writes to this pipe, and an ordinary blocking open for reading would
            // wait for a writer. The run has to turn the pipe down without such a wait, or the
            // test hangs.
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        }
        MainUnitRig rig;
        RunUpgrade(rig);
        EXPECT_TRUE(rig.Heard().empty());  // not one byte went to the device
        EXPECT_EQ(rig.unit->BaudRequests(), 0);
        EXPECT_FALSE(rig.port.IsOpen());
        EXPECT_FALSE(rig.runner.Running());
        std::vector<std::string> boxes = rig.ops.Boxes();
        // The confirmation comes first in each case; only the boxes after it are compared.
        boxes.erase(boxes.begin());
        EXPECT_EQ(boxes, c.boxes);
        // A file that cannot be opened is told with the folder where it was looked for.
        std::vector<std::string> log = c.log;
        if (!c.boxes.empty()) log.push_back("Looked in " + folder.Path());
        EXPECT_EQ(rig.ops.Log(), log);
        // The "Looked in" line is plain log text and does not count as an error, so this is
        // compared with c.log and not with the extended list.
        EXPECT_EQ(rig.ops.Errors(), c.log);
        EXPECT_EQ(rig.state.outcome.Get(), outcome::ImageRefused(c.reason));
        // The phase stays Idle because the refusal comes before the progress of a run begins.
        EXPECT_EQ(rig.state.progressPhase.load(), ProgressPhase::Idle);
    }
}

// A damaged dsp.hex is refused before the port opens: no baud request, no erase, one
// log line that names the file, the line and what is wrong.
TEST(DspJob, DamagedImageIsRefusedBeforeThePortOpens) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, as the lambdas below capture nothing.
        void (*damage)(std::vector<std::string>& lines);
        std::string said;
    };
    const Case cases[] = {
        {"a data byte changed, its record checksum not",
         [](std::vector<std::string>& l) { l[11][10] = l[11][10] == '0' ? '1' : '0'; },
         "dsp.hex damaged at line 12: record checksum is "},
        {"the download cut short", [](std::vector<std::string>& l) { l.resize(25); },
         "dsp.hex damaged at line 25: no end record (type 01) follows: the file is cut short"},
        {"a letter that is not a digit", [](std::vector<std::string>& l) { l[2][12] = 'x'; },
         "dsp.hex damaged at line 3: \"x\" at column 13 is not a hexadecimal digit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageFolder folder(kProgram);
        std::vector<std::string> image = DspImage(30, 20);
        c.damage(image);
        folder.Write("dsp.hex", image);
        MainUnitRig rig;
        RunUpgrade(rig);

        const std::vector<std::string> log = rig.ops.Log();
        // Stops here if there is no line, because log[0] is read next.
        ASSERT_EQ(log.size(), 1u);
        // Only the start is compared: the first case's message goes on with checksum values that
        // are not spelled out here.
        EXPECT_EQ(log[0].substr(0, c.said.size()), c.said);
        EXPECT_TRUE(rig.Heard().empty());
        EXPECT_FALSE(rig.port.IsOpen());
        EXPECT_FALSE(rig.runner.Running());
        EXPECT_TRUE(rig.ops.ButtonEnabled());
        EXPECT_EQ(rig.ops.Boxes().size(), 1u);  // the confirmation only
        // The one log line is also the one error, so the refusal reaches both lists.
        EXPECT_EQ(rig.ops.Errors(), log);
        EXPECT_EQ(rig.state.outcome.Get(), outcome::ImageRefused(outcome::ImageReason::Damaged));
        EXPECT_EQ(rig.state.progressPhase.load(), ProgressPhase::Idle);
    }
}

// The image is present and sound, so what stops each run is the answer or the port choice and
// nothing about the file.
TEST(DspJob, HandlerStopsAtEachRefusal) {
    ImageFolder folder(kProgram);
    folder.Write("dsp.hex", DspImage(4));
    {
        MainUnitRig rig;
        rig.ops.SetAnswerYes(false);
        RunUpgrade(rig);
        EXPECT_EQ(rig.ops.Boxes().size(), 1u);
        EXPECT_TRUE(rig.ops.Log().empty());
        // After a "no" not even the progress bar or the button may have been touched.
        EXPECT_TRUE(rig.ops.Calls().empty());
        EXPECT_EQ(rig.state.outcome.Get(), outcome::Of(outcome::Kind::NotConfirmed));
    }
    {
        MainUnitRig rig;
        rig.ops.SetSelectedPort("");
        RunUpgrade(rig);
        // The confirmation comes first and the missing port is told after it, so the last box is
        // the one to look at.
        EXPECT_EQ(rig.ops.Boxes().back(), "|Can't find serial interface!");
        EXPECT_TRUE(rig.ops.Log().empty());
        EXPECT_EQ(rig.state.outcome.Get(), outcome::Of(outcome::Kind::PortRefused));
    }
}

// The handler checks the image and the job sends those very bytes: a file removed or
// copied over after the check changes nothing the device gets.
TEST(DspJob, AnImageChangedOnTheDiskMidRunIsSentAsItWasChecked) {
    const std::vector<std::string> image = DspImage(12);
    for (const bool removed : {true, false}) {
        SCOPED_TRACE(removed ? "removed" : "copied over");
        ImageFolder folder(kProgram);
        folder.Write("dsp.hex", image);
        const std::string path = folder.PathOf("dsp.hex");
        sim::BootloaderOptions options;
        // ":st" is the last handshake command: the image has been checked by then and no data line
        // has gone out. The captured folder, path and flag are declared before the rig and so
        // outlive its simulator.
        options.onLine = [&](const std::string& line) {
            if (line != ":st") return;
            std::filesystem::remove(path);
            // The new file has 20 lines against the 12 checked, so a job that read the disk again
            // would leave the device holding something else.
            if (!removed) folder.Write("dsp.hex", DspImage(20));
        };
        MainUnitRig rig(upgrader::testing::OneBanner(), options);
        RunUpgrade(rig);
        EXPECT_EQ(rig.state.progressPhase.load(), ProgressPhase::Finished);
        EXPECT_EQ(rig.Held(), image);
    }
}

TEST(DspJob, ExitStopsTheRunWithNothingMoreSent) {
    ImageFolder folder(kProgram);
    folder.Write("dsp.hex", DspImage(40));
    sim::BootloaderOptions options;
    // Set once the rig exists; the hook acts once, on the first line 10 it hears.
    auto port = std::make_shared<std::atomic<SerialPort*>>(nullptr);
    auto fired = std::make_shared<std::atomic<bool>>(false);
    // Exit comes while line 10 is on its way; the device still acknowledges it.
    options.onLine = [port, fired](const std::string& line) {
        if (line.rfind("SD_0010", 0) == 0 && port->load() != nullptr && !fired->exchange(true)) {
            // The request comes before the close, so a job that stumbles over the closed port can
            // already see that an Exit is the cause and not a fault on the line.
            platform::RequestShutdown();
            port->load()->Close();
        }
    };
    MainUnitRig rig(upgrader::testing::OneBanner(), options);
    port->store(&rig.port);
    RunUpgrade(rig);
    // The request is process-wide. It is cleared before the first ASSERT, so a failure here cannot
    // stop the runs of later tests.
    platform::ResetShutdown();
    ASSERT_TRUE(fired->load());
    // The device notes a line once its hook has run: wait for the 3 handshake commands
    // and the 10 lines, then make sure nothing followed them.
    ASSERT_TRUE(rig.sim.WaitHeard(13, 60000));
    const std::vector<std::string> heard = rig.Heard();
    ASSERT_EQ(heard.size(), 13u);
    EXPECT_EQ(heard.back().substr(0, 7), "SD_0010");
    EXPECT_TRUE(rig.ops.Boxes().size() == 1u);  // no "Reflash fault!" for an Exit
    // The phase stays where the Exit met it and does not move on to Finished.
    EXPECT_EQ(rig.state.progressPhase.load(), ProgressPhase::Programming);
    EXPECT_EQ(rig.state.outcome.Get(), outcome::Of(outcome::Kind::Interrupted));
}

// The path is cut every 50 characters, at most three pieces are kept, and they come back last
// piece first because the log shows its newest line on top. 120 characters give pieces of 50, 50
// and 20, returned as 20, 50, 50. A path of exactly 50 also yields an empty second piece.
TEST(ImageInfo, PathIsLoggedInWholeCharactersThatReadInOrder) {
    struct Case {
        const char* what;
        std::string path;
        std::vector<std::string> logged;  // in the order written (the last ends on top)
    };
    const std::string a49(49, 'a');
    const std::string b50(50, 'b');
    const std::string c20(20, 'c');
    std::string chinese;
    // Each character takes three bytes in UTF-8. Counting bytes would break these 102 bytes into
    // three pieces and cut at byte 50, inside a character.
    for (int i = 0; i < 34; ++i) chinese += "\xE6\x96\x87";  // 34 characters, 102 bytes
    std::string chinese60;
    for (int i = 0; i < 60; ++i) chinese60 += "\xE6\x96\x87";
    // In the last case 50 characters are 150 bytes, so substr(0, 150) is the first piece and
    // substr(150) holds the remaining 10 characters.
    const Case cases[] = {
        {"49 characters: one line", a49, {a49}},
        {"exactly 50: an empty line, then the path on top", b50, {"", b50}},
        {"120 characters: three lines", b50 + b50 + c20, {c20, b50, b50}},
        {"beyond 150: not shown", b50 + b50 + b50 + c20, {b50, b50, b50}},
        {"34 Chinese characters: one line, nothing cut", chinese, {chinese}},
        {"60 Chinese characters: cut between characters",
         chinese60,
         {chinese60.substr(150), chinese60.substr(0, 150)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PathPieces(c.path), c.logged);
    }
}

// Records only: a blank line, a line of blanks and what follows a DOS end-of-file mark are
// no blocks of either image.
TEST(ImageInfo, CountsRecordsForDspAndOutsideTheGapForMcu) {
    ImageFolder folder(kProgram);
    // The S2 records sit on both sides of each border: 00BFFF and 014000 lie outside the gap,
    // 00C000 and 013FFF inside it. For the DSP the seven records before the \x1A count, whatever
    // their type and even with trailing blanks.
    folder.Write("image",
                 {"S00600004844521B", "S20800BFFF0102AA", "S20800C0000102AA", "S208013FFF0102AA",
                  "S208014000010200 \t", "S1050000010200", "", " \t", "S804000000FB",
                  "\x1AS208014000010200"},
                 "\n");
    struct Case {
        JobKind kind;
        uint32_t blocks;
    };
    for (const Case& c : {Case{JobKind::UpdateDsp, 7}, Case{JobKind::UpdateMcu, 2}}) {
        MainUnitRig rig;
        rig.state.jobKind = c.kind;
        rig.state.imagePath.Set(folder.PathOf("image"));
        // A count left from an earlier run; loading an image has to set it back to 0.
        rig.state.writtenBlocks = 9;
        LoadImageInfo(rig.upgrader);
        EXPECT_TRUE(rig.state.imageLoaded.load());
        EXPECT_EQ(rig.state.totalBlocks.load(), c.blocks);
        EXPECT_EQ(rig.state.writtenBlocks.load(), 0u);
        EXPECT_EQ(rig.ops.Log().back(), "Total blocks:" + std::to_string(c.blocks));
    }
}

// The percentage is cut down, not rounded, and never passes 100: 1 of 3 gives 33%, 31 of 30 gives
// 100%. Four thousand million times 100 no longer fits in 32 bits, so the product needs a wider
// type.
TEST(Progress, PercentAndBarRangeHoldForAnyCount) {
    EXPECT_EQ(PercentText(0, 0), "0%");  // an empty count divides nothing
    EXPECT_EQ(PercentText(1, 3), "33%");
    EXPECT_EQ(PercentText(70000, 70000), "100%");
    EXPECT_EQ(PercentText(4000000000u, 4000000000u), "100%");
    EXPECT_EQ(PercentText(31, 30), "100%");

    MainUnitRig rig;
    rig.state.totalBlocks = 70000;  // beyond 16 bits: the bar takes the whole count
    // The erase bar is filled and its timer 1 stopped before the range changes to the block count.
    // The position then returns to 0 and timer 2 starts, so the bar begins programming empty.
    EndErase(rig.upgrader);
    const std::vector<std::string> calls = rig.ops.Calls();
    EXPECT_EQ(calls, (std::vector<std::string>{"pos 100", "stop 1", "range 0 70000", "pos 0",
                                               "start 2 1000"}));
    EXPECT_EQ(rig.state.progressPhase.load(), ProgressPhase::Programming);
}

}  // namespace
