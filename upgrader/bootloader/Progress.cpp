#include "upgrader/bootloader/Progress.h"

#include <algorithm>
#include <limits>

#include "platform/Clock.h"
#include "upgrader/bootloader/Protocol.h"

namespace upgrader {
namespace {

using namespace protocol;

// The bar's integer range holds any count the image can have.
int BarValue(uint32_t value) {
    return static_cast<int>(std::min<uint32_t>(value, std::numeric_limits<int>::max()));
}

}  // namespace

void BeginErase(Upgrader& upgrader, uint32_t timerPeriodMs) {
    DialogOps& dialog = upgrader.dialog;
    dialog.LogLine(kErasing);
    dialog.SetProgressRange(0, 100);
    dialog.SetProgressPos(0);
    upgrader.state.erasePercent = 0;
    upgrader.state.eraseStartMs = platform::TickMs();
    dialog.StartTimer(EraseTimer, timerPeriodMs);
}

void EndErase(Upgrader& upgrader) {
    DialogOps& dialog = upgrader.dialog;
    UpgradeState& state = upgrader.state;
    dialog.SetProgressPos(100);
    dialog.StopTimer(EraseTimer);
    // The whole count, not its low 16 bits: an image of 70,000 lines still fills the bar
    // exactly at its last block.
    dialog.SetProgressRange(0, BarValue(state.totalBlocks.load()));
    dialog.SetProgressPos(0);
    dialog.LogLine(kErased);
    const uint32_t eraseMs = platform::TickMs() - state.eraseStartMs.load();
    dialog.LogLine(kEraseDuration + std::to_string(eraseMs) + kMilliseconds);
    dialog.LogLine(kProgramming);
    state.percentText.Set("0%");
    state.programStartMs = platform::TickMs();
    dialog.StartTimer(ProgramTimer, kProgramTimerPeriodMs);
    state.progressPhase = ProgressPhase::Programming;
    state.writtenBlocks = 0;
}

void FailRun(Upgrader& upgrader, const char* logText, outcome::Kind failure) {
    // Before the phase: the dialog's timer, seeing Failed, finds the outcome set.
    FailJob(upgrader.state, failure);
    upgrader.state.progressPhase = ProgressPhase::Failed;
    upgrader.dialog.LogError(logText);
}

bool OpenRunImage(Upgrader& upgrader, image::ImageLines& file) {
    if (file.Open(upgrader.state.imagePath.Get())) return true;
    FailRun(upgrader, kImageOpenFail, outcome::Kind::ImageReadFail);
    return false;
}

void FinishRun(Upgrader& upgrader) {
    UpgradeState& state = upgrader.state;
    platform::SleepMs(kFinishWaitMs);
    state.outcome.Set(outcome::Kind::Finished);
    state.progressPhase = ProgressPhase::Finished;
    const uint32_t runMs = platform::TickMs() - state.eraseStartMs.load();
    upgrader.dialog.LogLine(kReflashDuration + std::to_string(runMs) + kMilliseconds);
    platform::SleepMs(kFinishWaitMs);
    upgrader.dialog.StopTimer(ProgramTimer);
}

void ReportWrittenBlock(Upgrader& upgrader, uint32_t blockNumber) {
    UpgradeState& state = upgrader.state;
    state.writtenBlocks = blockNumber;
    upgrader.dialog.SetProgressPos(BarValue(blockNumber));
    state.writtenBlocksText.Set(std::to_string(blockNumber));
    state.percentText.Set(PercentText(blockNumber, state.totalBlocks.load()));
}

std::string PercentText(uint32_t writtenBlocks, uint32_t totalBlocks) {
    if (totalBlocks == 0) return "0%";
    // In 64 bits: writtenBlocks * 100 overflows 32 bits beyond 42 million blocks.
    // Held to 100, so the text keeps to its 5 characters even when the device reports
    // more blocks than the file now has.
    const uint64_t percent = std::min<uint64_t>(uint64_t{writtenBlocks} * 100 / totalBlocks, 100);
    return std::to_string(percent) + "%";
}

}  // namespace upgrader
