// Command 1025 end to end: the real handler, detection and both routines against the
// simulated main unit on a pseudo-terminal, on the scaled clock (fifty times real time).
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ShutdownRequest.h"
#include "tests/upgrader/mcu/McuJobSupport.h"
#include "upgrader/bootloader/DetectProtocol.h"
#include "upgrader/bootloader/LegacyMcu.h"
#include "upgrader/bootloader/ProgramMcu.h"
#include "upgrader/commands/UpdateMcu.h"

namespace {

using namespace mcujob;

TEST(UpdateMcu, DetectionProbesNumberedTwiceThenLowerCase) {
    struct Case {
        const char* what;
        std::shared_ptr<sim::McuBootloaderBase> device;
        int result;
        std::size_t upperProbes;
        std::size_t lowerProbes;
    };
    const Case cases[] = {
        {"numbered: one ST reply per pass", std::make_shared<NumberedMcuBootloader>(), 1, 2, 0},
        {"numbered, silent in the second pass: still numbered",
         std::make_shared<NumberedMcuBootloader>(With([](auto& o) { o.identifyAnswers = 1; })), 1,
         5, 0},
        {"stops saying ST in the second pass: the legacy probe follows",
         std::make_shared<NumberedMcuBootloader>(With([](auto& o) {
             o.identifyAnswers = 1;
             o.otherIdentifyReply = "NAK";
         })),
         -1, 5, 50},
        {"legacy answering the numbered probe with another line",
         std::make_shared<LegacyMcuBootloader>(With([](auto& o) { o.otherIdentifyReply = "?"; })),
         0, 4, 1},
        {"silent", std::make_shared<NumberedMcuBootloader>(With([](auto& o) { o.silent = true; })),
         -1, 4, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        McuRig rig(c.device);
        rig.folder.Write("mcu_new.mot", MakeMcuImage(2).lines);
        ASSERT_TRUE(rig.ConnectFor("mcu_new.mot"));
        EXPECT_EQ(DetectProtocol(rig.upgrader, JobKind::UpdateMcu), c.result);
        EXPECT_EQ(rig.Heard("MCU001\r"), c.upperProbes);
        EXPECT_EQ(rig.Heard("mcu001\r"), c.lowerProbes);
    }
}

TEST(UpdateMcu, DetectionFailureTellsTheUserAndClosesThePort) {
    McuRig rig(std::make_shared<NumberedMcuBootloader>(With([](auto& o) { o.silent = true; })));
    rig.folder.Write("mcu_new.mot", MakeMcuImage(2).lines);
    rig.folder.Write("mcu_old.mot", MakeMcuImage(2).lines);
    rig.UpdateMcu();
    EXPECT_EQ(rig.Boxes(), (Boxes{kConfirm, "Update MCU|Version detect fail"}));
    EXPECT_EQ(rig.state.outcome.Get(), outcome::Of(outcome::Kind::VersionDetectFail));
    EXPECT_FALSE(rig.port.IsOpen());
    EXPECT_FALSE(rig.runner.Running());
    EXPECT_EQ(rig.Log(), std::vector<std::string>{rig.main.sim.SlavePath() + " was opened!"});
    EXPECT_TRUE(rig.ops.ButtonEnabled());
}

// Which image the job takes follows from the unit's protocol; what can be known before
// the port opens is refused there. With one image sound, the other is refused only when
// the detection asks for it: after the two identifications, before anything that erases.
TEST(UpdateMcu, RefusedBeforeTheDeviceIsTouched) {
    using R = outcome::ImageReason;
    using Image = std::optional<std::vector<std::string>>;  // nullopt: no such file
    const std::vector<std::string> folder = {"<folder>"};   // a folder of that name
    struct Case {
        const char* what;
        bool answerYes;
        bool portSelected;
        Image newImage, oldImage;
        Boxes boxes;                   // after the question
        std::vector<std::string> log;  // "<port>": "<port> was opened!"
        std::size_t heardAtAll;        // 0: the unit heard nothing
        outcome::Outcome ended;
    };
    const std::vector<std::string> sound = MakeMcuImage(2).lines;
    const std::vector<std::string> windowOnly = {S2At(0xC000), S2At(0x13FF0), "S9030000FC"};
    std::vector<std::string> damaged = sound;
    damaged[1][12] = damaged[1][12] == '0' ? '1' : '0';
    const std::string damageLine = "damaged at line 2: record checksum is ";
    // clang-format off
    const Case cases[] = {
        {"answered No", false, true, sound, sound, {}, {}, 0,
         outcome::Of(outcome::Kind::NotConfirmed)},
        {"no port", true, false, sound, sound, {"|Can't find serial interface!"}, {}, 0,
         outcome::Of(outcome::Kind::PortRefused)},
        {"neither image there", true, true, std::nullopt, std::nullopt,
         {"|cannot open file: mcu_new.mot does not exist"}, {"<folder>"}, 0,
         outcome::ImageRefused(R::Missing)},
        // As written the job would erase the flash, send only "RES" and report success.
        {"mcu_new.mot has no blocks, no mcu_old.mot", true, true, windowOnly, std::nullopt, {},
         {"mcu_new.mot has no blocks!"}, 0, outcome::ImageRefused(R::Empty)},
        {"no mcu_new.mot, mcu_old.mot damaged", true, true, std::nullopt, damaged, {},
         {"mcu_old.mot " + damageLine}, 0, outcome::ImageRefused(R::Damaged)},
        {"mcu_new.mot a folder, mcu_old.mot empty", true, true, folder,
         std::vector<std::string>{}, {"|cannot open file: mcu_new.mot is a folder"}, {"<folder>"},
         0, outcome::ImageRefused(R::Folder)},
        {"a numbered unit, only mcu_old.mot", true, true, std::nullopt, sound,
         {"|cannot open file: mcu_new.mot does not exist"}, {"<port>", "<folder>"}, 2,
         outcome::ImageRefused(R::Missing)},
        {"a numbered unit, mcu_new.mot damaged", true, true, damaged, sound, {},
         {"<port>", "mcu_new.mot " + damageLine}, 2, outcome::ImageRefused(R::Damaged)},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        McuRig rig(std::make_shared<NumberedMcuBootloader>());
        rig.ops.SetAnswerYes(c.answerYes);
        if (!c.portSelected) rig.ops.SetSelectedPort("");
        for (const auto& [name, lines] : {std::pair{"mcu_new.mot", c.newImage},
                                          std::pair{"mcu_old.mot", c.oldImage}}) {
            if (lines == folder) {
                std::filesystem::create_directory(rig.folder.PathOf(name));
            } else if (lines) {
                rig.folder.Write(name, *lines);
            }
        }
        rig.UpdateMcu();
        EXPECT_EQ(rig.Boxes(), Concat({kConfirm}, c.boxes));
        std::vector<std::string> log = rig.Log();
        if (!log.empty() && log[0] == rig.main.sim.SlavePath() + " was opened!") log[0] = "<port>";
        // A file that cannot be opened is told with the folder where it was looked for.
        for (std::string& line : log) {
            if (line == "Looked in " + rig.folder.Path()) line = "<folder>";
        }
        // A damage line is matched up to the checksum it names.
        if (log.size() == c.log.size() && !log.empty()) {
            log.back() = log.back().substr(0, c.log.back().size());
        }
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(rig.state.outcome.Get(), c.ended);
        EXPECT_EQ(rig.main.Heard().size(), c.heardAtAll);  // the two identifications at most
        EXPECT_EQ(rig.HeardBeginning("SE"), 0u);
        EXPECT_EQ(rig.device->Erases(), 0);
        EXPECT_FALSE(rig.port.IsOpen());
        EXPECT_TRUE(rig.ops.ButtonEnabled());
    }
}

TEST(UpdateMcu, RefusedPolitelyWhileAJobRuns) {
    McuRig rig(std::make_shared<NumberedMcuBootloader>());
    rig.folder.Write("mcu_new.mot", MakeMcuImage(2).lines);
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    ASSERT_TRUE(rig.runner.Start([&] {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return release; });
    }));
    OnUpdateMcu(rig.upgrader, rig.runner);
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    rig.runner.Join();
    EXPECT_TRUE(rig.Boxes().empty());  // not even the question
    EXPECT_EQ(rig.Log(), std::vector<std::string>{"An update is running: wait for it to end"});
    EXPECT_TRUE(rig.main.Heard().empty());
}

TEST(NumberedMcu, ResumesAfterTheBlocksTheDeviceHolds) {
    // Block 5 is the verification block and the resume point: the sum is still checked
    // there, but only blocks 6 to 8 go out.
    const McuImage image = MakeMcuImage(8, 5);
    const std::vector<std::string> held(image.blocks.begin(), image.blocks.begin() + 5);
    McuRig rig(std::make_shared<NumberedMcuBootloader>(With([&](auto& o) { o.preloaded = held; })));
    rig.folder.Write("mcu_new.mot", image.lines);
    rig.UpdateMcu();
    EXPECT_TRUE(rig.device->HoldsExactly(image.blocks));
    EXPECT_EQ(rig.state.progressPhase.load(), ProgressPhase::Finished);
    EXPECT_EQ(rig.HeardBeginning("SD_"), 3u);
    EXPECT_EQ(rig.HeardBeginning("SD_0006"), 1u);
    EXPECT_EQ(rig.HeardBeginning("SE"), 0u);
    EXPECT_EQ(rig.Heard("SUM\r"), 1u);
    EXPECT_EQ(rig.device->Erases(), 0);
    EXPECT_EQ(CompareLog(Tail(rig.Log(), 6),
                         Concat(Concat({"Erased flash ok! ", "Erase duration: #ms",
                                        "Program flash ........."},
                                       kVerified),
                                kFinished)),
              "");
}

TEST(LegacyMcu, ConnectSteps) {
    // The device passed detection and then fails one connect step: "connect fail", and
    // the display keeps what the steps before started (the erase bar's timer after "se",
    // the programming timer and phase after "sp").
    struct Case {
        const char* what;
        McuBootloaderOptions options;
        std::string lastCommand;  // the step that got no accepted answer, heard 50 times
        bool eraseTimer;
        bool programTimer;
        ProgressPhase phase;
    };
    const Case cases[] = {
        {"silent device", With([](auto& o) { o.silent = true; }), "mcu001\r", false, false,
         ProgressPhase::Idle},
        {"no answer to mcu", With([](auto& o) { o.unansweredLine = "mcu"; }), "mcu\r", false, false,
         ProgressPhase::Idle},
        {"no answer to se", With([](auto& o) { o.unansweredLine = "se"; }), "se\r", true, false,
         ProgressPhase::Idle},
        {"no answer to sp", With([](auto& o) { o.unansweredLine = "sp"; }), "sp\r", false, true,
         ProgressPhase::Programming},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        McuRig rig(std::make_shared<LegacyMcuBootloader>(c.options));
        rig.folder.Write("mcu_old.mot", MakeMcuImage(3).lines);
        ASSERT_TRUE(rig.ConnectFor("mcu_old.mot"));
        ProgramMcuImageLegacy(rig.upgrader);
        EXPECT_EQ(rig.Log().back(), "connect fail");
        EXPECT_EQ(rig.Heard(c.lastCommand), 50u);
        EXPECT_EQ(rig.HeardBeginning("S2"), 0u);
        EXPECT_EQ(rig.TimerRunning(EraseTimer), c.eraseTimer);
        EXPECT_EQ(rig.TimerRunning(ProgramTimer), c.programTimer);
        EXPECT_EQ(rig.state.progressPhase.load(), c.phase);
        EXPECT_TRUE(rig.Boxes().empty());
    }
}

TEST(UpdateMcu, ExitStopsTheRunAndNothingMoreGoesOut) {
    // Exit (the shutdown, then the port closed, as the dialog does it) comes while block 4
    // is on its way: the job ends without a word to a dialog that is going, and the
    // device hears nothing after block 4.
    const McuImage image = MakeMcuImage(8);
    struct Case {
        const char* what;
        bool legacy;
        std::string trigger;  // the line during which Exit comes
        std::size_t heard;    // commands up to and including it
    };
    const Case cases[] = {
        // "MCU001" twice in detection and once in the handshake, "SE", "SP", 4 blocks.
        {"numbered", false, "SD_0004" + image.blocks[3], 9},
        // The numbered probe answered "?" 4 times, "mcu001" in detection, 4 connect
        // steps, 4 records.
        {"legacy", true, image.blocks[3], 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto port = std::make_shared<std::atomic<SerialPort*>>(nullptr);
        auto fired = std::make_shared<std::atomic<bool>>(false);
        McuBootloaderOptions options;
        options.onLine = [port, fired, trigger = c.trigger](const std::string& line) {
            if (line == trigger && port->load() != nullptr && !fired->exchange(true)) {
                platform::RequestShutdown();
                port->load()->Close();
            }
        };
        std::shared_ptr<sim::McuBootloaderBase> device;
        if (c.legacy) {
            device = QuickLegacy(options);
        } else {
            device = std::make_shared<NumberedMcuBootloader>(options);
        }
        McuRig rig(device);
        port->store(&rig.port);
        rig.folder.Write(c.legacy ? "mcu_old.mot" : "mcu_new.mot", image.lines);
        rig.UpdateMcu();
        platform::ResetShutdown();
        ASSERT_TRUE(fired->load());
        ASSERT_TRUE(rig.main.sim.WaitHeard(c.heard, 60000));
        const std::vector<std::string> heard = rig.main.Heard();
        EXPECT_EQ(heard.size(), c.heard);
        EXPECT_EQ(heard.back(), c.trigger + "\r");
        EXPECT_EQ(rig.Boxes(), Boxes{kConfirm});  // no "Reflash fault!" for an Exit
        EXPECT_EQ(rig.state.progressPhase.load(), ProgressPhase::Programming);
        EXPECT_EQ(rig.state.outcome.Get(), outcome::Of(outcome::Kind::Interrupted));
        EXPECT_TRUE(rig.ops.ButtonEnabled());
    }
}

TEST(McuFaultMatrix, Numbered) {
    RunMatrix(false, {
        {"no fault", [](auto&) {}, ProgressPhase::Finished, kSuccess, false, false, 0},
        {"dropped reply", [](auto& o) { o.dropAckBlock = 3; o.dropAckTimes = 1; },
         ProgressPhase::Finished, kSuccess, false, false, 0},
        {"garbage before a reply", [](auto& o) { o.garbageBeforeBlock = 3; },
         ProgressPhase::Finished, kSuccess, false, false, 0},
        {"replies split in chunks", [](auto& o) { o.splitBytes = 2; o.splitGapMs = 30; },
         ProgressPhase::Finished, kSuccess, false, false, 0},
        {"slow replies inside the time-outs", [](auto& o) { o.replyDelayMs = 3000; },
         ProgressPhase::Finished, kSuccess, false, false, 0},
        // Each reply's LF stays on the line before the next reply: read as the start of
        // the next "ST" reply, it once failed detection ("Version detect fail").
        {"replies that end in CR LF", [](auto& o) { o.style.crlf = true; },
         ProgressPhase::Finished, kSuccess, false, false, 0, false, false, false, kBlocks},
        {"noise bytes inside every reply",
         [](auto& o) { o.style.noiseInside = std::string("\x00\xFE\x7F", 3); },
         ProgressPhase::Finished, kSuccess, false, false, 0, false, false, false, kBlocks},
        {"noise before and inside replies split in chunks", [](auto& o) {
             o.noise = std::string("\x00\xFE\x7F", 3);
             o.style.noiseInside = std::string("\x01\x80", 2);
             o.splitBytes = 2;
             o.splitGapMs = 30;
         },
         ProgressPhase::Finished, kSuccess, false, false, 0, false, false, false, kBlocks},
        // The late answer's pieces may fall among a later block's: that block goes again.
        {"one late reply past the time-out, replies split in chunks", [](auto& o) {
             o.lateReplyBlock = 3;
             o.lateReplyMs = 8060;
             o.splitBytes = 2;
             o.splitGapMs = 2;
         },
         ProgressPhase::Finished, kSuccess, false, false, 0},
        {"noise before and inside every reply, CR LF, on the wire's pace", [](auto& o) {
             o.noise = std::string("\x00\xFE\x7F", 3);
             o.style.noiseInside = std::string("\x01\x80", 2);
             o.style.crlf = true;
         },
         ProgressPhase::Finished, kSuccess, false, false, 0, false, false, true, kBlocks},
        {"wrong SUM", [](auto& o) { o.wrongSum = true; },
         ProgressPhase::Failed, "Verify flash data fail!", false, false, 0},
        // Resumed: the device holds blocks 1 to 4 and says so; 5 to 8 go out.
        {"device silent after block 4", [](auto& o) { o.silentAfterBlock = 4; },
         ProgressPhase::Failed, "Write fail!", true, true, 4},
        {"port vanishing after block 4", [](auto& o) { o.hangupAfterBlock = 4; },
         ProgressPhase::Failed, "Write fail!", true, true, 4},
        // Sent nothing and finished, the unit would be reported updated: whatever it holds,
        // it is no block of this image.
        {"a resume point far past the image", [](auto& o) { o.claimedResumeBlock = 9999; },
         ProgressPhase::Failed, "Resume point 9999 is past the image's 8 blocks: not trusted",
         false, false, 0, false, true},
        {"a resume point one past the last block",
         [](auto& o) { o.claimedResumeBlock = kBlocks + 1; }, ProgressPhase::Failed,
         "Resume point 9 is past the image's 8 blocks: not trusted", false, false, 0, false, true},
        // Resumed past the check at block 6: its sum is never asked.
        {"a unit that holds every block: nothing left to send",
         [](auto& o) { o.preloaded = MakeMcuImage(kBlocks, kVerifyBlock).blocks; },
         ProgressPhase::Finished, kSuccess, false, false, 0, false, true, false, 0, false,
         outcome::UnverifiedReason::ResumedPastCheck},
        {"a loader that checks its records, an image as real files carry it",
         [](auto& o) { o.strictRecords = true; }, ProgressPhase::Finished, kSuccess, false, false,
         0, true},
        {"noise with a NUL before the announcement and every reply",
         [](auto& o) { o.noise = std::string("\x00\xFE\x7F", 3); },
         ProgressPhase::Finished, kSuccess, false, false, 0, false, false, true, kBlocks},
        // Block 3 goes out again after the 8 s time-out; its late answer, held until then,
        // then meets a later block's exchange (on the wire's pace) and is waited past: no
        // block after it goes out twice.
        {"one late reply past the time-out", [](auto& o) {
             o.lateReplyBlock = 3;
             o.lateUntilResent = true;
             o.lateReplyMs = 60;
         },
         ProgressPhase::Finished, kSuccess, false, false, 0, false, false, true, kBlocks + 1},
        {"replies a byte at a time at the wire's pace", [](auto&) {},
         ProgressPhase::Finished, kSuccess, false, false, 0, false, false, true, kBlocks},
        {"SUM reply trickled, a byte every 2 ms", [](auto& o) {
             o.sumSplitBytes = 1;
             o.sumSplitGapMs = 2;
         },
         ProgressPhase::Finished, kSuccess, false, false, 0, false, false, false, kBlocks},
        {"a unit that kept blocks 1 to 7 of another image: resumed past the check",
         [](auto& o) { o.keptBlocks = 7; }, ProgressPhase::Finished, kSuccess, false, false, 0,
         false, false, false, 1, false, outcome::UnverifiedReason::ResumedPastCheck},
        // The check runs from the resume point on: its sum covers what it kept.
        {"a unit that kept blocks 1 to 6 of another image: checked at the resume point",
         [](auto& o) { o.keptBlocks = kVerifyBlock; }, ProgressPhase::Failed,
         "Verify flash data fail!", false, false, 0},
        {"a unit that kept blocks 1 to 3 of another image: resumed before the check",
         [](auto& o) { o.keptBlocks = 3; }, ProgressPhase::Failed, "Verify flash data fail!",
         false, false, 0},
        // The unit holds the image, maybe not the command that starts it.
        {"the line drops as RES goes out", [](auto& o) { o.hangupAt = "RES"; },
         ProgressPhase::Failed, kFinishLost, false, false, 0},
        {"the line drops right after the last block",
         [](auto& o) { o.hangupAfterBlock = kBlocks; }, ProgressPhase::Failed, kFinishLost, false,
         false, 0},
    });
}

}  // namespace
