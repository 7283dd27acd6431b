#include "station/LaneProgress.h"

#include <algorithm>

#include "runs/RunDisplay.h"

namespace station {

void LaneProgress::Begin(runs::RunState& run) {
    run_ = &run;
    live_ = true;
    eraseTimer_ = programTimer_ = programmed_ = false;
    programTicks_ = 0;
    shown_ = Shown{};
}

void LaneProgress::End(uint32_t nowMs) {
    Advance(nowMs);
    live_ = false;
    eraseTimer_ = programTimer_ = false;
    run_ = nullptr;
}

void LaneProgress::StartTimer(int id, uint32_t periodMs, uint32_t nowMs) {
    if (!live_) return;
    if (id == runs::EraseTimer) {
        eraseTimer_ = true;
        erasePeriodMs_ = std::max<uint32_t>(periodMs, 1);
        eraseTimerStartMs_ = nowMs;
    } else if (id == runs::ProgramTimer) {
        programTimer_ = true;
        programmed_ = true;
        programTimerStartMs_ = nowMs;
        programTicks_ = 0;
        shown_.figures = runs::ProgressFigures{};
    }
}

void LaneProgress::StopTimer(int id, uint32_t nowMs) {
    Advance(nowMs);
    if (id == runs::EraseTimer) {
        eraseTimer_ = false;
    } else if (id == runs::ProgramTimer) {
        programTimer_ = false;
    }
}

LaneProgress::Shown LaneProgress::Advance(uint32_t nowMs) {
    if (!live_) return shown_;
    if (eraseTimer_) {
        const uint32_t ticks = (nowMs - eraseTimerStartMs_) / erasePeriodMs_;
        const auto percent = static_cast<uint8_t>(std::min<uint32_t>(ticks, 100));
        if (percent > run_->erasePercent.load()) run_->erasePercent.store(percent);
    }
    if (programTimer_) {
        const uint32_t due = (nowMs - programTimerStartMs_) / runs::kProgramTimerPeriodMs;
        if (due != programTicks_) {
            programTicks_ = due;
            if (run_->progressPhase.load() == runs::ProgressPhase::Programming) {
                runs::AdvanceProgressFigures(shown_.figures, nowMs - run_->programStartMs.load(),
                                             run_->writtenBlocks.load(), run_->totalBlocks.load());
            }
        }
    }
    shown_.erasing = eraseTimer_;
    shown_.programming = programmed_ && !eraseTimer_;
    shown_.writtenBlocks = run_->writtenBlocks.load();
    shown_.totalBlocks = run_->totalBlocks.load();
    shown_.percentText = run_->percentText.Get();
    if (shown_.erasing) {
        shown_.barPercent = run_->erasePercent.load();
    } else if (shown_.totalBlocks > 0) {
        shown_.barPercent = static_cast<unsigned>(
            std::min<uint64_t>(shown_.writtenBlocks, shown_.totalBlocks) * 100 / shown_.totalBlocks);
    } else {
        shown_.barPercent = 0;
    }
    return shown_;
}

}  // namespace station
