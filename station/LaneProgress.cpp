/*
 * Works out progress only when called: Advance catches the timers up to nowMs and refreshes one
 * stored Shown from the run state. Begin keeps just a pointer, so that state must outlive End.
 * Nothing here locks, so callers must serialize their calls.
 */
#include "station/LaneProgress.h"

#include <algorithm>

#include "runs/RunDisplay.h"

namespace station {

void LaneProgress::Begin(runs::RunState& run) {
    run_ = &run;
    live_ = true;
    timers_ = runs::RunTimers{};
    programmed_ = false;
    shown_ = Shown{};
}

void LaneProgress::End(uint32_t nowMs) {
    // Must come before live_ is cleared, or Advance would return early and the last figures would
    // be lost.
    Advance(nowMs);
    live_ = false;
    timers_.StopAll();
    run_ = nullptr;
}

void LaneProgress::StartTimer(int id, uint32_t periodMs, uint32_t nowMs) {
    if (!live_) return;
    timers_.Start(id, periodMs, nowMs);
    if (id == runs::ProgramTimer) {
        programmed_ = true;
        shown_.figures = runs::ProgressFigures{};
    }
}

void LaneProgress::StopTimer(int id, uint32_t nowMs) {
    Advance(nowMs);
    timers_.Stop(id);
}

LaneProgress::Shown LaneProgress::Advance(uint32_t nowMs) {
    if (!live_) return shown_;
    if (timers_.Advance(*run_, nowMs)) shown_.figures = timers_.Figures();
    shown_.erasing = timers_.Erasing();
    shown_.programming = programmed_ && !timers_.Erasing();
    shown_.writtenBlocks = run_->writtenBlocks.load();
    shown_.totalBlocks = run_->totalBlocks.load();
    shown_.percentText = run_->percentText.Get();
    if (shown_.erasing) {
        shown_.barPercent = run_->erasePercent.load();
    } else if (shown_.totalBlocks > 0) {
        // 64 bits keep the product from overflowing; the clamp holds 210 of 200 blocks at 100.
        shown_.barPercent = static_cast<unsigned>(
            std::min<uint64_t>(shown_.writtenBlocks, shown_.totalBlocks) * 100 / shown_.totalBlocks);
    } else {
        shown_.barPercent = 0;
    }
    return shown_;
}

}  // namespace station
