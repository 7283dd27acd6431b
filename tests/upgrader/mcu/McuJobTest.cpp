// Command 1025 end to end: the real handler, detection, the numbered and the legacy
// routines against the simulated main unit on a pseudo-terminal, on the scaled clock.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/MainUnitMcu.h"
#include "tests/support/ImageFiles.h"
#include "tests/upgrader/mcu/McuRig.h"
#include "tests/upgrader/mcu/McuTestKit.h"
#include "upgrader/bootloader/LegacyMcu.h"
#include "upgrader/bootloader/ProgramMcu.h"

namespace {

using namespace upgrader;
using sim::LegacyMcuBootloader;
using sim::McuBootloaderOptions;
using sim::NumberedMcuBootloader;
using testsupport::CompareLog;
using upgrader::testing::Concat;
using upgrader::testing::MakeMcuImage;
using upgrader::testing::McuImage;
using upgrader::testing::McuRig;
using upgrader::testing::S2At;
using upgrader::testing::Tail;
using Boxes = std::vector<std::string>;

// Message boxes as the recording dialog keeps them: "caption|text".
const std::string kConfirm = "Update MCU|You will update mcu ,are you sure? (Yes/No)";
const std::string kBlank(50, ' ');

template <typename Set>
McuBootloaderOptions With(Set set) {
    McuBootloaderOptions options;
    set(options);
    return options;
}

// A legacy device that answers the numbered probe at once with a line of its own, so that
// detection need not wait the probe out (the first test has the silent kind).
std::shared_ptr<LegacyMcuBootloader> QuickLegacy(McuBootloaderOptions options = {}) {
    options.otherIdentifyReply = "?";
    return std::make_shared<LegacyMcuBootloader>(std::move(options));
}

std::vector<std::string> StartLines(const McuRig& rig, const std::string& image,
                                    std::size_t blocks) {
    return Concat(Concat({rig.main.sim.SlavePath() + " was opened!"}, rig.PathLines(image)),
                  {"Total blocks:" + std::to_string(blocks), " ", " ", kBlank,
                   "*****************Update MCU************************", kBlank,
                   "Connecting ........."});
}

const std::vector<std::string> kEraseAndProgram = {
    "Erasing flash .............", "Erased flash ok! ", "Erase duration: #ms",
    "Program flash ........."};
const std::vector<std::string> kVerified = {"Verify flash data...............",
                                            "Verify flash data ok!"};
const std::vector<std::string> kFinished = {"Reflash duration:  #ms"};

TEST(UpdateMcu, EachProtocolProgramsItsOwnImage) {
    struct Case {
        const char* what;
        std::function<std::shared_ptr<sim::McuBootloaderBase>()> device;
        std::string image;
        std::string otherImage;
        ProtocolVariant variant;
        std::size_t upperProbes;  // "MCU001" heard
        std::size_t lowerProbes;  // "mcu001" heard
    };
    const Case cases[] = {
        {"numbered", [] { return std::make_shared<NumberedMcuBootloader>(); }, "mcu_new.mot",
         "mcu_old.mot", ProtocolVariant::NumberedProtocol, 3, 0},
        {"legacy, silent to the numbered probe",
         [] { return std::make_shared<LegacyMcuBootloader>(); }, "mcu_old.mot", "mcu_new.mot",
         ProtocolVariant::LegacyProtocol, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        McuRig rig(c.device());
        const McuImage image = MakeMcuImage(9, 6);
        rig.folder.Write(c.image, image.lines);
        rig.folder.Write(c.otherImage, MakeMcuImage(3).lines);
        rig.UpdateMcu();

        EXPECT_TRUE(rig.device->HoldsExactly(image.blocks));
        EXPECT_TRUE(rig.device->Closed());
        EXPECT_EQ(rig.device->Erases(), 1);
        EXPECT_EQ(rig.state.protocolVariant.load(), c.variant);
        EXPECT_EQ(rig.state.progressPhase.load(), ProgressPhase::Finished);
        EXPECT_EQ(rig.state.writtenBlocks.load(), 9u);
        EXPECT_EQ(rig.Boxes(), Boxes{kConfirm});
        EXPECT_TRUE(rig.ops.ButtonEnabled());
        EXPECT_FALSE(rig.port.IsOpen());
        EXPECT_EQ(rig.Heard("MCU001\r"), c.upperProbes);
        EXPECT_EQ(rig.Heard("mcu001\r"), c.lowerProbes);
        const std::vector<std::string> expected =
            Concat(Concat(Concat(StartLines(rig, c.image, 9), kEraseAndProgram), kVerified),
                   kFinished);
        EXPECT_EQ(CompareLog(rig.Log(), expected), "");
    }
}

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
    EXPECT_FALSE(rig.port.IsOpen());
    EXPECT_FALSE(rig.runner.Running());
    EXPECT_EQ(rig.Log(), std::vector<std::string>{rig.main.sim.SlavePath() + " was opened!"});
    EXPECT_TRUE(rig.ops.ButtonEnabled());
}

TEST(UpdateMcu, RefusedBeforeTheDeviceIsTouched) {
    struct Case {
        const char* what;
        bool answerYes;
        bool portSelected;
        std::vector<std::string> imageLines;  // empty: no image file
        Boxes boxes;
        std::string lastLog;  // "<path>": the image's path, as the count never came
        std::size_t heardAtAll;  // 0: the port was never opened or nothing was sent
    };
    const McuImage bootloaderWindowOnly{{S2At(0xC000), S2At(0x13FF0), "S9030000FC"}, {}};
    const Case cases[] = {
        {"answered No", false, true, MakeMcuImage(2).lines, {kConfirm}, "", 0},
        {"no port", true, false, MakeMcuImage(2).lines,
         {kConfirm, "|Can't find serial interface!"}, "", 0},
        {"no image file", true, true, {}, {kConfirm, "|cannot open file"}, "<path>", 2},
        // As written the job would erase the flash, send only "RES" and report success.
        {"no blocks: every record in the bootloader's window", true, true,
         bootloaderWindowOnly.lines, {kConfirm}, "mcu_new.mot has no blocks!", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        McuRig rig(std::make_shared<NumberedMcuBootloader>());
        rig.ops.SetAnswerYes(c.answerYes);
        if (!c.portSelected) rig.ops.SetSelectedPort("");
        if (!c.imageLines.empty()) rig.folder.Write("mcu_new.mot", c.imageLines);
        rig.UpdateMcu();
        EXPECT_EQ(rig.Boxes(), c.boxes);
        const std::vector<std::string> log = rig.Log();
        const std::string lastLog =
            c.lastLog == "<path>" ? rig.PathLines("mcu_new.mot").back() : c.lastLog;
        EXPECT_EQ(log.empty() ? "" : log.back(), lastLog);
        EXPECT_EQ(rig.main.Heard().size(), c.heardAtAll);  // the two identifications at most
        EXPECT_EQ(rig.HeardBeginning("SE"), 0u);
        EXPECT_EQ(rig.device->Erases(), 0);
        EXPECT_FALSE(rig.port.IsOpen());
        EXPECT_TRUE(rig.ops.ButtonEnabled());
    }
}

// The image follows from the detection; a damaged one is refused before the erase, with
// one log line that names the file, the line and what is wrong.
TEST(UpdateMcu, DamagedImageIsRefusedBeforeTheErase) {
    struct Case {
        const char* what;
        std::function<std::shared_ptr<sim::McuBootloaderBase>()> device;
        std::string image;
        void (*damage)(std::vector<std::string>& lines);
        std::string said;
    };
    const Case cases[] = {
        {"numbered, a block's checksum wrong",
         [] { return std::make_shared<NumberedMcuBootloader>(); }, "mcu_new.mot",
         [](std::vector<std::string>& l) { l[8].back() = l[8].back() == '0' ? '1' : '0'; },
         "mcu_new.mot damaged at line 9: record checksum is "},
        {"numbered, a record in the skipped window cut short",
         [] { return std::make_shared<NumberedMcuBootloader>(); }, "mcu_new.mot",
         [](std::vector<std::string>& l) { l[3].resize(l[3].size() - 2); },
         "mcu_new.mot damaged at line 4: the record has "},
        {"legacy, the download cut short", [] { return QuickLegacy(); }, "mcu_old.mot",
         [](std::vector<std::string>& l) { l.pop_back(); },
         "mcu_old.mot damaged at line 12: no end record (S7, S8 or S9) follows: the file is cut "
         "short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        McuRig rig(c.device());
        McuImage image = MakeMcuImage(6);
        c.damage(image.lines);
        rig.folder.Write(c.image, image.lines);
        rig.UpdateMcu();

        const std::vector<std::string> log = rig.Log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().substr(0, c.said.size()), c.said);
        EXPECT_EQ(rig.device->Erases(), 0);
        EXPECT_EQ(rig.HeardBeginning("SE"), 0u);
        EXPECT_EQ(rig.HeardBeginning("se"), 0u);
        EXPECT_EQ(rig.HeardBeginning("S2"), 0u);
        EXPECT_EQ(rig.HeardBeginning("SD_"), 0u);
        EXPECT_EQ(rig.Boxes(), Boxes{kConfirm});
        EXPECT_FALSE(rig.port.IsOpen());
        EXPECT_FALSE(rig.runner.Running());
        EXPECT_TRUE(rig.ops.ButtonEnabled());
        EXPECT_EQ(rig.state.progressPhase.load(), ProgressPhase::Idle);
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

TEST(LegacyMcu, RecordAnswers) {
    struct Case {
        const char* what;
        McuBootloaderOptions options;
        ProgressPhase phase;
        std::size_t block2Sent;
        std::size_t block3Sent;
        bool reflashFault;
    };
    const Case cases[] = {
        // "S", then "O" and the carriage return two polls later: joined and accepted, so
        // no record goes out twice.
        {"acceptance in pieces across polls", With([](auto& o) {
             o.splitBytes = 1;
             o.splitGapMs = 25;
         }),
         ProgressPhase::Finished, 1, 1, false},
        {"colon acceptance", With([](auto& o) { o.colonReplies = true; }), ProgressPhase::Finished,
         1, 1, false},
        {"rejection ends the job at once", With([](auto& o) { o.rejectBlock = 2; }),
         ProgressPhase::Failed, 1, 0, true},
        {"colon rejection", With([](auto& o) {
             o.colonReplies = true;
             o.rejectBlock = 2;
         }),
         ProgressPhase::Failed, 1, 0, true},
        {"rejection in pieces", With([](auto& o) {
             o.rejectBlock = 2;
             o.splitBytes = 1;
             o.splitGapMs = 25;
         }),
         ProgressPhase::Failed, 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        McuRig rig(QuickLegacy(c.options));
        const McuImage image = MakeMcuImage(4);
        rig.folder.Write("mcu_old.mot", image.lines);
        rig.UpdateMcu();
        EXPECT_EQ(rig.state.progressPhase.load(), c.phase);
        EXPECT_EQ(rig.Heard(image.blocks[1] + "\r"), c.block2Sent);
        EXPECT_EQ(rig.Heard(image.blocks[2] + "\r"), c.block3Sent);
        EXPECT_EQ(rig.device->HoldsExactly(image.blocks), !c.reflashFault);
        const std::vector<std::string> log = rig.Log();
        if (c.reflashFault) {
            EXPECT_EQ(log.back(), "Write fail!");
            EXPECT_EQ(rig.Boxes().back(), "|Reflash fault!");
            EXPECT_EQ(rig.Heard("SV\r"), 0u);
            EXPECT_EQ(rig.state.writtenBlocks.load(), 1u);
        } else {
            EXPECT_EQ(CompareLog(Tail(log, 1), kFinished), "");
            EXPECT_EQ(rig.state.writtenBlocks.load(), 4u);
        }
    }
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

TEST(LegacyMcu, TheEndOfTheRun) {
    struct Case {
        const char* what;
        McuBootloaderOptions options;
        std::size_t svSent;
        bool closed;
    };
    const Case cases[] = {
        {"SV echoed", {}, 2, true},  // our "SV", then the device's own back to it
        {"SV never answered: a success all the same", With([](auto& o) { o.echoSv = false; }), 50,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        McuRig rig(QuickLegacy(c.options));
        const McuImage image = MakeMcuImage(3);
        rig.folder.Write("mcu_old.mot", image.lines);
        rig.UpdateMcu();
        EXPECT_EQ(rig.Heard("SV\r"), c.svSent);
        EXPECT_EQ(rig.device->Closed(), c.closed);
        EXPECT_EQ(rig.state.progressPhase.load(), ProgressPhase::Finished);
        EXPECT_TRUE(rig.device->HoldsExactly(image.blocks));
        EXPECT_EQ(CompareLog(Tail(rig.Log(), 1), kFinished), "");
    }
}

TEST(LegacyMcu, SumCheckedAtEveryLineOf23FFEBlockOrNot) {
    // An S3 record whose characters 5 to 9 read 23FFE is no block, but it makes the
    // device's sum be checked before the next block; it is never sent.
    McuImage image = MakeMcuImage(4);
    const std::string s3 = "S309023FFE00112233440D";
    ASSERT_EQ(s3.substr(5, 5), "23FFE");
    image.lines.insert(image.lines.begin() + 2, s3);
    McuRig rig(QuickLegacy());
    rig.folder.Write("mcu_old.mot", image.lines);
    rig.UpdateMcu();
    EXPECT_EQ(rig.Heard("SUM\r"), 1u);
    EXPECT_EQ(rig.Heard(s3 + "\r"), 0u);
    EXPECT_TRUE(rig.device->HoldsExactly(image.blocks));
    EXPECT_EQ(rig.state.progressPhase.load(), ProgressPhase::Finished);
}

}  // namespace
