// What a job asks of the main dialog. The Qt dialog hands each call to the UI thread: what
// only shows something returns at once (the dialog shows the latest progress at its own
// pace), while MessageBox, BaudIndex and EnableJobButtons wait until the UI thread has
// handled them. Tests and console front ends implement it too. No call may be made after
// the dialog has begun to close (the dialog stops the job first).
#pragma once

#include <cstdint>
#include <string>

#include "runs/RunDisplay.h"

namespace kestrune {

struct JobState;

// What every run shows (the log, the two timers, the bar, the total blocks text, a wait)
// is the run's display; the rest is the flasher's own.
class DialogOps : public virtual runs::RunDisplay {
  public:
    // Buttons 1 ("Update DSP"), 3 ("Update MCU") and 1035 ("Read Version").
    virtual void EnableJobButtons(bool enable) = 0;

    // A message box with an OK button; returns when it has been dismissed.
    virtual void MessageBox(const std::string& text) = 0;

    // The chosen port's list text ("COM3"), the baud list's selected index (0 to 3, or
    // -1 when none is selected) and the negotiate flag.
    virtual std::string PortName() = 0;
    virtual int BaudIndex() = 0;
    virtual bool NegotiateBaud() = 0;
};

}  // namespace kestrune
