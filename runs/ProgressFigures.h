// The figures that the programming timer shows once a second: elapsed time, speed and
// remaining time. Kept apart from the dialog so that the arithmetic can be checked alone.
#pragma once

#include <cstdint>
#include <string>

namespace runs {

// What the timer remembers between its ticks. The speed and the remaining time are only
// recomputed when there is enough to go on (two whole seconds, a speed above one block per
// second); otherwise the last figures stay on screen.
struct ProgressFigures {
    uint32_t speed = 0;             // blocks per second
    uint32_t remainingSeconds = 0;  // as last computed
    std::string elapsedText = "00:00";
    std::string speedText = "0 Blocks/Sec";
    std::string remainingText = "00:00";
};

// "MM:SS" below 100 minutes; from there on "H:MM:SS", so that long runs neither overflow
// the two minute digits nor wrap.
std::string ElapsedClockText(uint32_t seconds);
// "MM:SS" below one hour, "H:MM:SS" from there on.
std::string RemainingClockText(uint32_t seconds);

// One tick of the programming timer: elapsedMs since programming began (the difference of
// two 32-bit millisecond counts), the line numbers reached and the image's block count.
void AdvanceProgressFigures(ProgressFigures& figures, uint32_t elapsedMs, uint32_t writtenBlocks,
                            uint32_t totalBlocks);

}  // namespace runs
