// The two progress timers of a dialog, as a console front end keeps them: the erase's
// pseudo-progress and the once-a-second figures are worked out by a ticker thread of our
// own, which also redraws the live line at most ten times a second, so a job thread never
// waits on the terminal for its progress. Both programs' console front ends use it, each
// with its own job state's run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "console/ConsoleOutput.h"
#include "outcome/Outcome.h"
#include "runs/ProgressFigures.h"
#include "runs/RunState.h"

namespace console {

class ConsoleProgress {
public:
  // run: the job state's run, read by the ticker while the job runs.
  ConsoleProgress(ConsoleOutput& out, runs::RunState& run);
  ~ConsoleProgress();  // stops the ticker
  ConsoleProgress(const ConsoleProgress&) = delete;
  ConsoleProgress& operator=(const ConsoleProgress&) = delete;

  void StartTimer(int id, uint32_t periodMs);
  void StopTimer(int id);
  // Draws the last figures and leaves the live line; the ticker stops.
  void Finish();

  // A line of the run as text, or as a JSON record of the given type ("log", "note",
  // "error") with its severity, stamped with the clock milliseconds since the start.
  void Show(const std::string& text, const char* type, outcome::Severity severity);
  uint32_t SinceStartMs() const;

private:
    void Ticker();
    void Advance(uint32_t now);  // under mutex_
    std::string ProgrammingText(int width) const;

    ConsoleOutput& out_;
    runs::RunState& run_;
    const uint32_t startMs_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool eraseTimer_ = false;
    uint32_t erasePeriodMs_ = 50;
    uint32_t eraseTimerStartMs_ = 0;
    bool programTimer_ = false;
    uint32_t programTimerStartMs_ = 0;
    uint32_t programTicks_ = 0;
    bool shownProgramming_ = false;
    unsigned lastEraseRecord_ = 101;
    runs::ProgressFigures figures_;
    std::thread ticker_;
};

}  // namespace console
