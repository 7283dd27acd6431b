// What the MCU job tests share: the texts of a run as the log shows them, and short ways
// to describe a device.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runs/RunSteps.h"
#include "sim/MainUnitMcu.h"
#include "tests/support/ImageFiles.h"
#include "tests/upgrader/mcu/McuRig.h"
#include "tests/upgrader/mcu/McuTestKit.h"

namespace mcujob {


using namespace upgrader;  // NOLINT: test-local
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
inline const std::string kConfirm = "Update MCU|You will update mcu ,are you sure? (Yes/No)";
inline const std::string kBlank(50, ' ');

template <typename Set>
McuBootloaderOptions With(Set set) {
    McuBootloaderOptions options;
    set(options);
    return options;
}

// A legacy device that answers the numbered probe at once with a line of its own, so that
// detection need not wait the probe out (the first test has the silent kind).
inline std::shared_ptr<LegacyMcuBootloader> QuickLegacy(McuBootloaderOptions options = {}) {
    options.otherIdentifyReply = "?";
    return std::make_shared<LegacyMcuBootloader>(std::move(options));
}

inline std::vector<std::string> StartLines(const McuRig& rig, const std::string& image,
                                    std::size_t blocks) {
    return Concat(Concat({rig.main.sim.SlavePath() + " was opened!"}, rig.PathLines(image)),
                  {"Total blocks:" + std::to_string(blocks), " ", " ", kBlank,
                   "*****************Update MCU************************", kBlank,
                   "Connecting ........."});
}

inline const std::vector<std::string> kEraseAndProgram = {
    "Erasing flash .............", "Erased flash ok! ", "Erase duration: #ms",
    "Program flash ........."};
inline const std::vector<std::string> kVerified = {"Verify flash data...............",
                                            "Verify flash data ok!"};
inline const std::vector<std::string> kFinished = {"Reflash duration:  #ms"};


// The fault matrix of one path: for each fault, one run through command 1025 with the
// outcome and the log line the program promises; where the fault ends the run, the line
// comes back and a second run completes with the device holding exactly the image
// (resumed where the numbered protocol can).
struct Row {
    const char* fault;
    std::function<void(McuBootloaderOptions&)> set;
    ProgressPhase phase;
    std::string lastLog;  // "#" stands for a number
    bool reflashFault;    // "Reflash fault!" shown
    bool secondRun;       // the line comes back and a second run completes
    std::size_t secondRunBlocks;  // blocks the second run sends
    // The image is written as real files carry it (AsRealFilesCarryIt).
    bool realFile = false;
    // No block goes out; a failed run sends nothing at all after the handshake.
    bool nothingSent = false;
    bool paced = false;           // on a wire of the line's pace, a byte at a time
    std::size_t blocksSent = 0;   // block commands the first run sends (0: not counted)
    // On a clean line: one "SUM" per check, and "mcu001" at most twice (detection and
    // the connect step).
    bool fewestRequests = false;
    // Finished, but not confirmed by the device: why.
    outcome::UnverifiedReason unverified = outcome::UnverifiedReason::None;
};

inline const std::string kFinishLost = runs::kFinishNotDelivered;

inline constexpr int kBlocks = 8;
inline constexpr int kVerifyBlock = 6;

// The rows both protocols share about the device's answers to "SUM": one without a sum is
// let through unconfirmed; a wrong sum behind a line feed or a stray byte still fails.
inline std::vector<Row> SumAnswerRows() {
    return {
        {"a unit without SUM: let through, unconfirmed", [](auto& o) { o.knowsSum = false; },
         ProgressPhase::Finished, "Reflash duration:  #ms", false, false, 0, false, false, false, 0, false,
         outcome::UnverifiedReason::NoSum},
        {"a line feed before every SUM reply, and a wrong sum", [](auto& o) {
             o.sumNoise = "\n";
             o.wrongSum = true;
         },
         ProgressPhase::Failed, "Verify flash data fail!", false, false, 0},
        {"a stray byte before every SUM reply, and a wrong sum", [](auto& o) {
             o.sumNoise = "#";
             o.wrongSum = true;
         },
         ProgressPhase::Failed, "Verify flash data fail!", false, false, 0},
    };
}

// Runs rows and the shared sum-answer rows.
inline void RunMatrix(bool legacy, std::vector<Row> rows) {
    for (Row& row : SumAnswerRows()) rows.push_back(std::move(row));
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
            // Noise on the line comes before the announcement as well as before replies.
            sim::MainUnit::Options unit = upgrader::testing::OneBanner();
            unit.noise = options.noise;
            unit.style = options.style;
            McuRig rig(device, unit);
            rig.main.sim.SetWirePacing(row.paced);
            rig.folder.Write(imageName, row.realFile ? testsupport::AsRealFilesCarryIt(image.lines)
                                                     : image.lines);
            rig.UpdateMcu();
            if (row.blocksSent > 0) {
                EXPECT_EQ(rig.HeardBeginning(legacy ? "S2" : "SD_"), row.blocksSent);
            }
            if (row.fewestRequests) {
                EXPECT_EQ(rig.Heard("SUM\r"), 1u);
                EXPECT_LE(rig.Heard("mcu001\r"), 2u);
            }
            EXPECT_EQ(rig.state.progressPhase.load(), row.phase);
            EXPECT_EQ(CompareLog(Tail(rig.Log(), 1), {row.lastLog}), "");
            EXPECT_EQ(rig.state.outcome.Get(),
                      upgrader::testing::OutcomeEndingWith(row.lastLog, row.unverified));
            EXPECT_EQ(rig.ops.Warnings(), upgrader::testing::WarningsOf(row.unverified));
            if (row.phase == ProgressPhase::Failed) {
                EXPECT_EQ(rig.ops.Errors(), std::vector<std::string>{row.lastLog});
            }
            const std::vector<std::string> boxes = rig.Boxes();
            EXPECT_EQ(boxes.back() == "|Reflash fault!", row.reflashFault);
            EXPECT_EQ(boxes.size(), row.reflashFault ? 2u : 1u);  // the question, and that
            EXPECT_FALSE(rig.port.IsOpen());
            EXPECT_TRUE(rig.ops.ButtonEnabled());
            // Every run that ends finished, confirmed, leaves the image on the unit; a
            // failed one never does, unless only its last command was lost.
            if (row.unverified == outcome::UnverifiedReason::None && row.lastLog != kFinishLost) {
                EXPECT_EQ(device->HoldsExactly(image.blocks), row.phase == ProgressPhase::Finished);
            }
            // Whatever the line does, the flash is erased at most once.
            EXPECT_LE(device->Erases(), 1);
            // Each block once: nothing from behind the end-of-file mark goes out.
            if (row.realFile) {
                EXPECT_EQ(rig.HeardBeginning(legacy ? "S2" : "SD_"), image.blocks.size());
            }
            if (row.nothingSent) {
                EXPECT_EQ(rig.HeardBeginning(legacy ? "S2" : "SD_"), 0u);
                if (row.phase == ProgressPhase::Failed) {
                    EXPECT_EQ(rig.HeardBeginning("SUM"), 0u);
                    EXPECT_EQ(rig.HeardBeginning("RES"), 0u);
                }
            }
        }
        if (!row.secondRun) continue;
        device->Reattach();
        McuRig again(device);
        again.folder.Write(imageName, image.lines);
        again.UpdateMcu();
        EXPECT_EQ(again.state.progressPhase.load(), ProgressPhase::Finished);
        EXPECT_EQ(again.state.outcome.Get(), outcome::Of(outcome::Kind::Finished));
        EXPECT_TRUE(device->HoldsExactly(image.blocks));
        EXPECT_EQ(again.HeardBeginning(legacy ? "S2" : "SD_"), row.secondRunBlocks);
    }
}

inline const std::string kSuccess = "Reflash duration:  #ms";

}  // namespace mcujob
