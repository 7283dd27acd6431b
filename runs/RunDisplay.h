// What a run shows and whoever shows it implements: a dialog, a console front end, a
// station's lane, a test. Each program's dialog operations are this and more. A run calls
// it on its own thread; what it shows returns at once.
#pragma once

#include <cstdint>
#include <string>

#include "outcome/Outcome.h"

namespace runs {

// The two progress timers of every display: EraseTimer (1) with the period the run gives,
// ProgramTimer (2) once a second.
inline constexpr int EraseTimer = 1;
inline constexpr int ProgramTimer = 2;
inline constexpr uint32_t kProgramTimerPeriodMs = 1000;

class RunDisplay {
  public:
    virtual ~RunDisplay() = default;

    // Inserts text as the first item of the log list: the newest line is on top. The
    // severity is not shown in the list; a console front end keeps the errors under
    // --quiet.
    virtual void LogLine(const std::string& text, outcome::Severity severity) = 0;
    // A step of the run.
    void LogLine(const std::string& text) { LogLine(text, outcome::Severity::Info); }
    // A failure: the line that says why the run ends.
    void LogError(const std::string& text) { LogLine(text, outcome::Severity::Error); }
    // A run that ends without the device's confirmation: the line that says why.
    void LogWarning(const std::string& text) { LogLine(text, outcome::Severity::Warning); }

    // A wait the job is in, for a front end that shows it: what it waits for ("asking the
    // inverter to switch to 19200"), how long it may still last (remainingMs, 0 when the
    // attempts say it) and, when it is one of several attempts, which (attempt of of; 0 of
    // 0 otherwise). It lasts until the next log line or the next wait. The log is not
    // told: its texts stay the technician's, and the dialogs have nothing to show here.
    virtual void Waiting(const std::string& what, uint32_t remainingMs, int attempt, int of) {
        (void)what, (void)remainingMs, (void)attempt, (void)of;
    }

    // Starting a running timer restarts it with the new period; stopping a stopped one
    // does nothing.
    virtual void StartTimer(int id, uint32_t periodMs) = 0;
    virtual void StopTimer(int id) = 0;

    // The progress bar (control 1013).
    virtual void SetProgressRange(int lower, int upper) = 0;
    virtual void SetProgressPos(int pos) = 0;

    // The total blocks text (control 1017).
    virtual void SetTotalBlocksText(const std::string& text) = 0;
};

}  // namespace runs
