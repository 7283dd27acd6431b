#include "station/LaneProgress.h"

#include <algorithm>
#include <utility>

namespace station {
namespace {

constexpr uint32_t kProgramTickMs = 1000;

}  // namespace

void LaneProgress::Begin(console::ProgressSource source) {
    source_ = std::move(source);
    live_ = true;
    eraseTimer_ = programTimer_ = programmed_ = false;
    programTicks_ = 0;
    shown_ = Shown{};
}

void LaneProgress::End(uint32_t nowMs) {
    Advance(nowMs);
    live_ = false;
    eraseTimer_ = programTimer_ = false;
    source_ = console::ProgressSource{};
}

void LaneProgress::StartTimer(int id, uint32_t periodMs, uint32_t nowMs) {
    if (!live_) return;
    if (id == console::ConsoleProgress::kEraseTimer) {
        eraseTimer_ = true;
        erasePeriodMs_ = std::max<uint32_t>(periodMs, 1);
        eraseTimerStartMs_ = nowMs;
    } else if (id == console::ConsoleProgress::kProgramTimer) {
        programTimer_ = true;
        programmed_ = true;
        programTimerStartMs_ = nowMs;
        programTicks_ = 0;
        shown_.figures = platform::ProgressFigures{};
    }
}

void LaneProgress::StopTimer(int id, uint32_t nowMs) {
    Advance(nowMs);
    if (id == console::ConsoleProgress::kEraseTimer) {
        eraseTimer_ = false;
    } else if (id == console::ConsoleProgress::kProgramTimer) {
        programTimer_ = false;
    }
}

LaneProgress::Shown LaneProgress::Advance(uint32_t nowMs) {
    if (!live_) return shown_;
    if (eraseTimer_) {
        const uint32_t ticks = (nowMs - eraseTimerStartMs_) / erasePeriodMs_;
        const auto percent = static_cast<uint8_t>(std::min<uint32_t>(ticks, 100));
        if (percent > source_.erasePercent->load()) source_.erasePercent->store(percent);
    }
    if (programTimer_) {
        const uint32_t due = (nowMs - programTimerStartMs_) / kProgramTickMs;
        if (due != programTicks_) {
            programTicks_ = due;
            if (source_.programming()) {
                platform::AdvanceProgressFigures(shown_.figures, nowMs - source_.programStartMs->load(),
                                                 source_.writtenBlocks->load(),
                                                 source_.totalBlocks->load());
            }
        }
    }
    shown_.erasing = eraseTimer_;
    shown_.programming = programmed_ && !eraseTimer_;
    shown_.writtenBlocks = source_.writtenBlocks->load();
    shown_.totalBlocks = source_.totalBlocks->load();
    shown_.percentText = source_.percentText();
    if (shown_.erasing) {
        shown_.barPercent = source_.erasePercent->load();
    } else if (shown_.totalBlocks > 0) {
        shown_.barPercent = static_cast<unsigned>(
            std::min<uint64_t>(shown_.writtenBlocks, shown_.totalBlocks) * 100 / shown_.totalBlocks);
    } else {
        shown_.barPercent = 0;
    }
    return shown_;
}

}  // namespace station
