#include "runs/ProgressFigures.h"

namespace runs {
namespace {

constexpr uint32_t kMinutesBeforeHours = 100;  // two minute digits hold 0 to 99
constexpr uint32_t kSecondsPerHour = 3600;

std::string TwoDigits(uint32_t value) {
    return std::string{static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

std::string MinutesSeconds(uint32_t seconds) {
    return TwoDigits(seconds / 60) + ":" + TwoDigits(seconds % 60);
}

std::string HoursMinutesSeconds(uint32_t seconds) {
    return std::to_string(seconds / kSecondsPerHour) + ":" +
           TwoDigits(seconds % kSecondsPerHour / 60) + ":" + TwoDigits(seconds % 60);
}

}  // namespace

std::string ElapsedClockText(uint32_t seconds) {
    if (seconds / 60 < kMinutesBeforeHours) {
        return MinutesSeconds(seconds);
    }
    return HoursMinutesSeconds(seconds);
}

std::string RemainingClockText(uint32_t seconds) {
    if (seconds < kSecondsPerHour) {
        return MinutesSeconds(seconds);
    }
    return HoursMinutesSeconds(seconds);
}

void AdvanceProgressFigures(ProgressFigures& figures, uint32_t elapsedMs, uint32_t writtenBlocks,
                            uint32_t totalBlocks) {
    const uint32_t elapsed = elapsedMs / 1000;
    figures.elapsedText = ElapsedClockText(elapsed);

    // One second of programming says too little about the speed; the first tick keeps the
    // figures as they are.
    if (elapsed > 1) {
        figures.speed = writtenBlocks / elapsed;
    }
    figures.speedText = std::to_string(figures.speed) + " Blocks/Sec";

    // A line number beyond the image (a bootloader resuming a longer image) gives no
    // meaningful remainder; the last one stays.
    if (totalBlocks >= writtenBlocks) {
        if (figures.speed > 1) {
            figures.remainingSeconds = (totalBlocks - writtenBlocks) / figures.speed;
        }
        figures.remainingText = RemainingClockText(figures.remainingSeconds);
    }
}

}  // namespace runs
