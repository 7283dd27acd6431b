// What a job asks of the main dialog. The Qt dialog hands each call to the UI thread: what
// only shows something returns at once (the dialog shows the latest progress at its own
// pace), while MessageBox, BaudIndex and EnableJobButtons wait until the UI thread has
// handled them. Tests and console front ends implement it too. No call may be made after
// the dialog has begun to close (the dialog stops the job first).
#pragma once

#include <cstdint>
#include <string>

#include "outcome/Outcome.h"

namespace kestrune {

struct JobState;

class DialogOps {
public:
    virtual ~DialogOps() = default;

    // Inserts text as the first item of the log list: the newest line is on top. The
    // severity is not shown in the list; a console front end keeps the errors under
    // --quiet.
    virtual void LogLine(const std::string& text, outcome::Severity severity) = 0;
    // A step of the run.
    void LogLine(const std::string& text) { LogLine(text, outcome::Severity::Info); }
    // A failure: the line that says why the job ends.
    void LogError(const std::string& text) { LogLine(text, outcome::Severity::Error); }

    // Buttons 1 ("Update DSP"), 3 ("Update MCU") and 1035 ("Read Version").
    virtual void EnableJobButtons(bool enable) = 0;

    // Dialog timers: EraseTimer (1) with a period, ProgramTimer (2) at 1000 ms. Starting a
    // running timer restarts it with the new period.
    virtual void StartTimer(int id, uint32_t periodMs) = 0;
    virtual void StopTimer(int id) = 0;

    virtual void SetProgressRange(int lower, int upper) = 0;
    virtual void SetProgressPos(int pos) = 0;

    // A message box with an OK button; returns when it has been dismissed.
    virtual void MessageBox(const std::string& text) = 0;

    // The dialog's totalBlocksText (control 1017).
    virtual void SetTotalBlocksText(const std::string& text) = 0;

    // The chosen port's list text ("COM3"), the baud list's selected index (0 to 3, or
    // -1 when none is selected) and the negotiate flag.
    virtual std::string PortName() = 0;
    virtual int BaudIndex() = 0;
    virtual bool NegotiateBaud() = 0;
};

}  // namespace kestrune
