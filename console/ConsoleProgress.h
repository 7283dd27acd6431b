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
#include "runs/RunTimers.h"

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

    // The job waits (DialogOps::Waiting): on a terminal the live line names the wait and
    // what is left of it, counting the seconds down; with JSON a "wait" record. The wait
    // lasts until the next line, the next wait or a timer's start.
    void Waiting(const std::string& what, uint32_t remainingMs, int attempt, int of);

    // A line of the run as text, or as a JSON record of the given type ("log", "note",
    // "error") with its severity, stamped with the clock milliseconds since the start.
    // --quiet shows only the error lines; the --log file has every line.
    // fieldsJson, when given, is a JSON object that the record carries as "fields" (what
    // the text says, by name).
    void Show(const std::string& text, const char* type, outcome::Severity severity,
              const std::string& fieldsJson = {});
    uint32_t SinceStartMs() const;

private:
    void Ticker();
    void Advance(uint32_t now);  // under mutex_
    std::string ProgrammingText(int width) const;
    void EndWait();  // under mutex_

    ConsoleOutput& out_;
    runs::RunState& run_;
    const uint32_t startMs_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    runs::RunTimers timers_;
    bool shownProgramming_ = false;
    unsigned lastEraseRecord_ = 101;
    bool waiting_ = false;
    std::string waitWhat_;
    uint32_t waitEndMs_ = 0;
    int waitAttempt_ = 0;
    int waitOf_ = 0;
    std::thread ticker_;
};

}  // namespace console
