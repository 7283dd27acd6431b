// The fault matrix of the two MCU paths: for each fault, one run through command 1025
// against the simulated main unit, with the outcome and the log line the program
// promises; where the fault ends the run, the line comes back and a second run completes
// with the device holding exactly the image (resumed where the numbered protocol can).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/MainUnitMcu.h"
#include "tests/support/ImageFiles.h"
#include "tests/upgrader/mcu/McuRig.h"
#include "tests/upgrader/mcu/McuTestKit.h"

namespace {

using namespace upgrader;
using testsupport::CompareLog;
using upgrader::testing::MakeMcuImage;
using upgrader::testing::McuImage;
using upgrader::testing::McuRig;
using upgrader::testing::Tail;
using sim::McuBootloaderOptions;

struct Row {
    const char* fault;
    std::function<void(McuBootloaderOptions&)> set;
    ProgressPhase phase;
    std::string lastLog;  // "#" stands for a number
    bool reflashFault;    // "Reflash fault!" shown
    bool secondRun;       // the line comes back and a second run completes
    std::size_t secondRunBlocks;  // blocks the second run sends
};

constexpr int kBlocks = 8;
constexpr int kVerifyBlock = 6;

void RunMatrix(bool legacy, const std::vector<Row>& rows) {
    const McuImage image = MakeMcuImage(kBlocks, kVerifyBlock);
    const char* imageName = legacy ? "mcu_old.mot" : "mcu_new.mot";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fault);
        McuBootloaderOptions options;
        // Detection answered at once: the matrix is about the run, not the probe.
        if (legacy) options.otherIdentifyReply = "?";
        row.set(options);
        std::shared_ptr<sim::McuBootloaderBase> device;
        if (legacy) {
            device = std::make_shared<sim::LegacyMcuBootloader>(options);
        } else {
            device = std::make_shared<sim::NumberedMcuBootloader>(options);
        }
        {
            McuRig rig(device);
            rig.folder.Write(imageName, image.lines);
            rig.UpdateMcu();
            EXPECT_EQ(rig.state.progressPhase.load(), row.phase);
            EXPECT_EQ(CompareLog(Tail(rig.Log(), 1), {row.lastLog}), "");
            const std::vector<std::string> boxes = rig.Boxes();
            EXPECT_EQ(boxes.back() == "|Reflash fault!", row.reflashFault);
            EXPECT_EQ(boxes.size(), row.reflashFault ? 2u : 1u);  // the question, and that
            EXPECT_FALSE(rig.port.IsOpen());
            EXPECT_TRUE(rig.ops.ButtonEnabled());
            EXPECT_EQ(device->HoldsExactly(image.blocks), row.phase == ProgressPhase::Finished);
        }
        if (!row.secondRun) continue;
        device->Reattach();
        McuRig again(device);
        again.folder.Write(imageName, image.lines);
        again.UpdateMcu();
        EXPECT_EQ(again.state.progressPhase.load(), ProgressPhase::Finished);
        EXPECT_TRUE(device->HoldsExactly(image.blocks));
        EXPECT_EQ(again.HeardBeginning(legacy ? "S2" : "SD_"), row.secondRunBlocks);
    }
}

const std::string kSuccess = "Reflash duration:  #ms";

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
        {"wrong SUM", [](auto& o) { o.wrongSum = true; },
         ProgressPhase::Failed, "Verify flash data fail!", false, false, 0},
        // Resumed: the device holds blocks 1 to 4 and says so; 5 to 8 go out.
        {"device silent after block 4", [](auto& o) { o.silentAfterBlock = 4; },
         ProgressPhase::Failed, "Write fail!", true, true, 4},
        {"port vanishing after block 4", [](auto& o) { o.hangupAfterBlock = 4; },
         ProgressPhase::Failed, "Write fail!", true, true, 4},
    });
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
        {"wrong SUM", [](auto& o) { o.wrongSum = true; },
         ProgressPhase::Failed, "Verify flash data fail!", false, false, 0},
        // The legacy protocol cannot resume: the second run erases and sends everything.
        {"device silent after block 4", [](auto& o) { o.silentAfterBlock = 4; },
         ProgressPhase::Failed, "Write fail!", true, true, kBlocks},
        {"port vanishing after block 4", [](auto& o) { o.hangupAfterBlock = 4; },
         ProgressPhase::Failed, "Write fail!", true, true, kBlocks},
    });
}

}  // namespace
