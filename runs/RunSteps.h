// The steps that move a run's progress, the same in both programs and worded by each:
// the erase's display, the switch to programming, an acknowledged block, the end of a good
// run and of a failed one.
#pragma once

#include <cstdint>
#include <string>

#include "image/SumReply.h"
#include "outcome/Outcome.h"
#include "runs/RunDisplay.h"
#include "runs/RunState.h"

namespace runs {

// The log lines of the steps, in each program's own words.
struct StepTexts {
    const char* erasing;       // the erase begins
    const char* erased;        // it has ended
    const char* eraseTime;     // followed by the erase's milliseconds
    const char* programming;   // the data phase begins
    const char* runTime;       // followed by the run's milliseconds, after a good run
    const char* milliseconds;  // after either figure
};

inline constexpr uint32_t kFinishWaitMs = 1000;

// The erasing line, the bar at 0 of 100 and EraseTimer at timerPeriodMs: the display's
// timer fills the bar in 100 periods.
void BeginErase(RunState& run, RunDisplay& display, const StepTexts& texts, uint32_t timerPeriodMs);
// The bar full, EraseTimer stopped, the bar's range set to the whole image, the erase
// duration logged, ProgramTimer started, progressPhase Programming.
void EndErase(RunState& run, RunDisplay& display, const StepTexts& texts);
// After block number blockNumber was acknowledged: writtenBlocks, the bar and the texts.
void ReportWrittenBlock(RunState& run, RunDisplay& display, uint32_t blockNumber);
// Waits, sets the outcome and then the phase, logs the run's duration and stops
// ProgramTimer one tick later, so that the display's timer shows the end. The outcome is
// Finished, or Unverified when the device did not confirm the image (unconfirmed says
// why; a run resumed past the sum check says so first, in its Warning line).
void FinishRun(RunState& run, RunDisplay& display, const StepTexts& texts,
               outcome::UnverifiedReason unconfirmed = outcome::UnverifiedReason::None);
// The end of a sum check as the log shows it: okText when the device's sum matched (the
// run is confirmed: unconfirmed None); for a device that answered without a sum, the
// no-sum Warning line in its place (unconfirmed NoSum). False when the check failed: the
// caller fails the run.
bool LogSumVerdict(RunDisplay& display, image::SumVerdict verdict, const char* okText,
                   outcome::UnverifiedReason& unconfirmed);

// The device's sum was never compared with the image's in this run: it resumed at or past
// the point where the sum is asked. Logged as the run's Warning line.
inline constexpr char kResumedPastCheckWarning[] =
    "The device did not confirm the image (resumed past the sum check): flash it again from "
    "the start to verify";
// The device answered "SUM", but never with a sum: it took the place of the sum check's
// "ok" line.
inline constexpr char kNoSumWarning[] =
    "The device did not confirm the image (it answered \"SUM\" without a sum): check the "
    "board before use";
// The port failed or went while the run's last command went out: every line reached the
// device, but maybe not the command that makes it start the firmware.
inline constexpr char kFinishNotDelivered[] =
    "The image was sent, but the device may not have got the end of the run: flash it again "
    "to finish";
// A run that fails: its outcome, progressPhase Failed (the display's timer then says so)
// and its one error line.
void FailRun(RunState& run, RunDisplay& display, const std::string& logText, outcome::Kind failure);
// FailRun in the data phase, with its cause: the block it stopped at (the one after the
// last acknowledged), and whether the port vanished under it (an adapter pulled).
void FailDataPhase(RunState& run, RunDisplay& display, const std::string& logText,
                   outcome::Kind failure, bool portLost);

// A run that a stop (Ctrl-C, a hang-up, Exit) cut short: outcome Interrupted, phase
// Failed, and the stop logged as a stop, never as the failure of the step it cut short.
inline constexpr const char* kRunStopped = "Stopped: nothing more is sent";
void StopRun(RunState& run, RunDisplay& display);

// writtenBlocks * 100 / totalBlocks followed by "%", held to 0..100 ("0%" while nothing
// is counted).
std::string PercentText(uint32_t writtenBlocks, uint32_t totalBlocks);
// A count on the bar's integer range: the whole count, held to the largest int.
int BarValue(uint32_t value);

}  // namespace runs
