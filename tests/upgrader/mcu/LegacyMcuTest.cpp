// The legacy MCU routine end to end, where the 10 ms polls matter: replies in pieces, the
// "SV" echo, whole runs of both protocols. On a clock ten times real time, so that a poll
// stays long beside the simulator's answer.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/upgrader/mcu/McuJobSupport.h"
#include "upgrader/bootloader/LegacyMcu.h"

namespace {

using namespace mcujob;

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

TEST(LegacyMcu, TheEndOfTheRun) {
    struct Case {
        const char* what;
        McuBootloaderOptions options;
        std::size_t svSentLeast;  // a reply later than one poll costs another "SV"
        std::size_t svSentMost;
        bool closed;
    };
    const Case cases[] = {
        {"SV echoed", {}, 2, 50, true},  // our "SV", then the device's own back to it
        {"SV never answered: a success all the same", With([](auto& o) { o.echoSv = false; }), 50,
         50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        McuRig rig(QuickLegacy(c.options));
        const McuImage image = MakeMcuImage(3);
        rig.folder.Write("mcu_old.mot", image.lines);
        rig.UpdateMcu();
        EXPECT_GE(rig.Heard("SV\r"), c.svSentLeast);
        EXPECT_LE(rig.Heard("SV\r"), c.svSentMost);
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

TEST(McuFaultMatrix, Legacy) {
    RunMatrix(true, {
        {"no fault", [](auto&) {}, ProgressPhase::Finished, kSuccess, false, false, 0},
        {"dropped reply", [](auto& o) { o.dropAckBlock = 3; o.dropAckTimes = 1; },
         ProgressPhase::Finished, kSuccess, false, false, 0},
        {"garbage before a reply", [](auto& o) { o.garbageBeforeBlock = 3; },
         ProgressPhase::Finished, kSuccess, false, false, 0},
        {"replies split in chunks across polls", [](auto& o) { o.splitBytes = 1; o.splitGapMs = 25; },
         ProgressPhase::Finished, kSuccess, false, false, 0},
        {"slow replies inside the time-outs", [](auto& o) { o.replyDelayMs = 200; },
         ProgressPhase::Finished, kSuccess, false, false, 0},
        {"replies that end in CR LF", [](auto& o) { o.style.crlf = true; },
         ProgressPhase::Finished, kSuccess, false, false, 0, false, false, false, kBlocks, true},
        {"noise bytes inside every reply",
         [](auto& o) { o.style.noiseInside = std::string("\x00\xFE\x7F", 3); },
         ProgressPhase::Finished, kSuccess, false, false, 0, false, false, false, kBlocks},
        {"noise before and inside every reply in pieces 40 ms apart", [](auto& o) {
             o.noise = std::string("\x00\xFE\x7F", 3);
             o.style.noiseInside = std::string("\x01\x80", 2);
             o.splitBytes = 2;
             o.splitGapMs = 40;
             o.splitEveryReply = true;
         },
         ProgressPhase::Finished, kSuccess, false, false, 0, false, false, false, kBlocks},
        // Block 7's acceptance comes 600 ms after it, past its 500 ms of polls, but before
        // the answer to its second sending (every reply 200 ms late). Read as that answer,
        // it would shift the last acceptance by one (past the sum check, which would read
        // through the stray one), and the last block's refusal would arrive during the
        // finish. The line is let go quiet first: block 7 goes twice, and the refusal ends
        // the run where it belongs.
        {"a late acceptance, the last block refused", [](auto& o) {
             o.lateReplyBlock = kBlocks - 1;
             o.lateReplyMs = 400;
             o.replyDelayMs = 200;
             o.rejectBlock = kBlocks;
         },
         ProgressPhase::Failed, "Write fail!", true, false, 0, false, false, false, kBlocks + 1},
        {"a late acceptance, replies split in chunks", [](auto& o) {
             o.lateReplyBlock = 3;
             o.lateReplyMs = 800;
             o.splitBytes = 1;
             o.splitGapMs = 25;
         },
         ProgressPhase::Finished, kSuccess, false, false, 0, false, false, false, kBlocks + 1},
        {"noise before and inside every reply, CR LF, on the wire's pace", [](auto& o) {
             o.noise = std::string("\x00\xFE\x7F", 3);
             o.style.noiseInside = std::string("\x01\x80", 2);
             o.style.crlf = true;
         },
         ProgressPhase::Finished, kSuccess, false, false, 0, false, false, true, kBlocks},
        {"wrong SUM", [](auto& o) { o.wrongSum = true; },
         ProgressPhase::Failed, "Verify flash data fail!", false, false, 0},
        // The legacy protocol cannot resume: the second run erases and sends everything.
        {"device silent after block 4", [](auto& o) { o.silentAfterBlock = 4; },
         ProgressPhase::Failed, "Write fail!", true, true, kBlocks},
        {"port vanishing after block 4", [](auto& o) { o.hangupAfterBlock = 4; },
         ProgressPhase::Failed, "Write fail!", true, true, kBlocks},
        {"a loader that checks its records, an image as real files carry it",
         [](auto& o) { o.strictRecords = true; }, ProgressPhase::Finished, kSuccess, false, false,
         0, true},
        // A reply takes about as long on the wire as a poll: most are cut.
        {"replies a byte at a time at the wire's pace", [](auto&) {},
         ProgressPhase::Finished, kSuccess, false, false, 0, false, false, true, kBlocks, true},
        {"every reply in pieces 40 ms apart", [](auto& o) {
             o.splitBytes = 2;
             o.splitGapMs = 40;
             o.splitEveryReply = true;
         },
         ProgressPhase::Finished, kSuccess, false, false, 0, false, false, false, kBlocks, true},
        {"SUM reply in two pieces 40 ms apart", [](auto& o) {
             o.sumSplitBytes = 4;
             o.sumSplitGapMs = 40;
         },
         ProgressPhase::Finished, kSuccess, false, false, 0, false, false, false, kBlocks, true},
        {"SUM reply trickled, a byte every 2 ms", [](auto& o) {
             o.sumSplitBytes = 1;
             o.sumSplitGapMs = 2;
         },
         ProgressPhase::Finished, kSuccess, false, false, 0, false, false, false, kBlocks, true},
        // Its pieces alone would read as an answer without a sum, and pass the check.
        {"wrong SUM trickled, a byte every 5 ms", [](auto& o) {
             o.wrongSum = true;
             o.sumSplitBytes = 1;
             o.sumSplitGapMs = 5;
         },
         ProgressPhase::Failed, "Verify flash data fail!", false, false, 0},
        {"noise with a NUL before the announcement and every reply",
         [](auto& o) { o.noise = std::string("\x00\xFE\x7F", 3); },
         ProgressPhase::Finished, kSuccess, false, false, 0, false, false, true, kBlocks, true},
        // Without its "SV" (or the echo of it) the unit may never start the image.
        {"the line drops as SV goes out", [](auto& o) { o.hangupAt = "SV"; },
         ProgressPhase::Failed, kFinishLost, false, false, 0},
        {"the line drops right after the last block",
         [](auto& o) { o.hangupAfterBlock = kBlocks; }, ProgressPhase::Failed, kFinishLost, false,
         false, 0},
    });
}

}  // namespace
