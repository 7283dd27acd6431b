// A display's two progress timers (EraseTimer and ProgramTimer) worked out from the clock,
// for a front end that has no timer of its own: a console, a station's lane. Whenever it
// looks, every tick that has fallen due since is taken at once, as the dialog's timer
// handler would have taken them one by one.
#pragma once

#include <cstdint>

#include "runs/ProgressFigures.h"
#include "runs/RunState.h"

namespace runs {

class RunTimers {
public:
    // Starting a timer restarts it; the program timer's figures start again, since the
    // speed of an earlier run says nothing about this one.
    void Start(int id, uint32_t periodMs, uint32_t nowMs);
    void Stop(int id);
    void StopAll();

    // The ticks due by nowMs: the erase's pseudo-progress goes into run, and at each
    // program period the figures advance (while run is programming). True when a program
    // tick fell due.
    bool Advance(RunState& run, uint32_t nowMs);

    bool Erasing() const { return eraseTimer_; }
    bool Programming() const { return programTimer_; }
    const ProgressFigures& Figures() const { return figures_; }

private:
    bool eraseTimer_ = false;
    uint32_t erasePeriodMs_ = 50;
    uint32_t eraseTimerStartMs_ = 0;
    bool programTimer_ = false;
    uint32_t programTimerStartMs_ = 0;
    uint32_t programTicks_ = 0;
    ProgressFigures figures_;
};

}  // namespace runs
