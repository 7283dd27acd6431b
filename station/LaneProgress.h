// A lane's two progress timers, as a dialog keeps them, but with no thread and no timer of
// their own: the erase's pseudo-progress and the once-a-second figures are worked out for
// every tick that has fallen due whenever the lane is looked at. So 24 lanes cost no
// wake-up at all while nobody looks, and the jobs never wait for a display.
#pragma once

#include <cstdint>
#include <string>

#include "runs/ProgressFigures.h"
#include "runs/RunState.h"
#include "runs/RunTimers.h"

namespace station {

class LaneProgress {
public:
    // A new run with its job state's run, read until End; the figures start again.
    void Begin(runs::RunState& run);
    // The run has ended: its last figures stay, nothing is read from the job state any more.
    void End(uint32_t nowMs);

    void StartTimer(int id, uint32_t periodMs, uint32_t nowMs);
    void StopTimer(int id, uint32_t nowMs);

    struct Shown {
        bool erasing = false;
        bool programming = false;  // the program timer has run in this run
        unsigned barPercent = 0;
        uint32_t writtenBlocks = 0;
        uint32_t totalBlocks = 0;
        std::string percentText;
        runs::ProgressFigures figures;
    };
    // The figures as the timers would show them at nowMs.
    Shown Advance(uint32_t nowMs);

private:
    runs::RunState* run_ = nullptr;
    bool live_ = false;
    runs::RunTimers timers_;
    bool programmed_ = false;  // the program timer has run in this run
    Shown shown_;
};

}  // namespace station
