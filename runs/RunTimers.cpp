/*
 * Works out both progress timers from the clock value the caller passes in: Start notes a
 * beginning, Advance turns the time since then into ticks, and Stop only clears a flag, so the
 * last figures stay readable.
 */
#include "runs/RunTimers.h"

#include <algorithm>

#include "runs/RunDisplay.h"

namespace runs {

void RunTimers::Start(int id, uint32_t periodMs, uint32_t nowMs) {
    if (id == EraseTimer) {
        eraseTimer_ = true;
        // A period of 0 would make Advance divide by zero.
        erasePeriodMs_ = std::max<uint32_t>(periodMs, 1);
        eraseTimerStartMs_ = nowMs;
    } else if (id == ProgramTimer) {
        programTimer_ = true;
        programTimerStartMs_ = nowMs;
        programTicks_ = 0;
        figures_ = ProgressFigures{};
    }
}

void RunTimers::Stop(int id) {
    if (id == EraseTimer) {
        eraseTimer_ = false;
    } else if (id == ProgramTimer) {
        programTimer_ = false;
    }
}

void RunTimers::StopAll() {
    eraseTimer_ = false;
    programTimer_ = false;
}

bool RunTimers::Advance(RunState& run, uint32_t nowMs) {
    if (eraseTimer_) {
        // Unsigned subtraction survives a wrap of the millisecond counter. At a period of 50, 1270
        // ms give 25 percent.
        const uint32_t ticks = (nowMs - eraseTimerStartMs_) / erasePeriodMs_;
        const auto percent = static_cast<uint8_t>(std::min<uint32_t>(ticks, 100));
        if (percent > run.erasePercent.load()) run.erasePercent.store(percent);
    }
    if (!programTimer_) return false;
    const uint32_t due = (nowMs - programTimerStartMs_) / kProgramTimerPeriodMs;
    if (due == programTicks_) return false;
    programTicks_ = due;
    if (run.progressPhase.load() == ProgressPhase::Programming) {
        AdvanceProgressFigures(figures_, nowMs - run.programStartMs.load(), run.writtenBlocks.load(),
                               run.totalBlocks.load());
    }
    return true;
}

}  // namespace runs
