/*
 * Carries a run through its steps, writing the state that a display's timers read and telling the
 * display directly as well. The usual path is BeginErase, EndErase, ReportWrittenBlock as blocks
 * are written, and FinishRun, with LogSumVerdict supplying the reason FinishRun takes when a sum
 * is checked. BeginErase has to come first, because both the erase time and the run time are
 * counted from the start it stores. The failing ends set the outcome before the phase, and the
 * first cause told is kept.
 */
#include "runs/RunSteps.h"

#include <algorithm>
#include <limits>

#include "platform/Clock.h"

namespace runs {
namespace {

void LogElapsed(RunDisplay& display, const char* label, uint32_t sinceMs, const StepTexts& texts) {
    // Unsigned subtraction stays right when the clock wraps: from 4294967290 to 10 is 16 ms.
    const uint32_t elapsed = platform::TickMs() - sinceMs;
    display.LogLine(label + std::to_string(elapsed) + texts.milliseconds);
}

}  // namespace

void BeginErase(RunState& run, RunDisplay& display, const StepTexts& texts,
                uint32_t timerPeriodMs) {
    display.LogLine(texts.erasing);
    display.SetProgressRange(0, 100);
    display.SetProgressPos(0);
    // Percentage and start time are reset before the timer starts, so its first tick does not work
    // with an earlier run's values.
    run.erasePercent = 0;
    run.eraseStartMs = platform::TickMs();
    display.StartTimer(EraseTimer, timerPeriodMs);
}

void EndErase(RunState& run, RunDisplay& display, const StepTexts& texts) {
    display.SetProgressPos(100);
    display.StopTimer(EraseTimer);
    // The whole count, not its low 16 bits: an image of 70,000 lines still fills the bar
    // exactly at its last block.
    display.SetProgressRange(0, BarValue(run.totalBlocks.load()));
    display.SetProgressPos(0);
    display.LogLine(texts.erased);
    // Reads the erase start, which stays untouched here because FinishRun needs it again for the
    // whole run's time.
    LogElapsed(display, texts.eraseTime, run.eraseStartMs.load(), texts);
    display.LogLine(texts.programming);
    run.percentText.Set("0%");
    run.programStartMs = platform::TickMs();
    display.StartTimer(ProgramTimer, kProgramTimerPeriodMs);
    run.progressPhase = ProgressPhase::Programming;
    run.writtenBlocks = 0;
}

void ReportWrittenBlock(RunState& run, RunDisplay& display, uint32_t blockNumber) {
    run.writtenBlocks = blockNumber;
    display.SetProgressPos(BarValue(blockNumber));
    run.writtenBlocksText.Set(std::to_string(blockNumber));
    run.percentText.Set(PercentText(blockNumber, run.totalBlocks.load()));
}

void FinishRun(RunState& run, RunDisplay& display, const StepTexts& texts,
               outcome::UnverifiedReason unconfirmed) {
    // Any reason but None ends the run as unverified instead of finished. Only ResumedPastCheck is
    // logged here, since LogSumVerdict has already given the warning for NoSum.
    const bool confirmed = unconfirmed == outcome::UnverifiedReason::None;
    // The no-sum line stood where the sum check's "ok" would have.
    if (unconfirmed == outcome::UnverifiedReason::ResumedPastCheck) {
        display.LogWarning(kResumedPastCheckWarning);
    }
    platform::SleepMs(kFinishWaitMs);
    // Before the phase: the display's timer, seeing Finished, finds the outcome set.
    run.outcome.Set(confirmed ? outcome::Of(outcome::Kind::Finished)
                              : outcome::Unverified(unconfirmed));
    run.progressPhase = ProgressPhase::Finished;
    // Counted from the start of the erase, so it covers erasing, programming and the wait above,
    // but not the one below.
    LogElapsed(display, texts.runTime, run.eraseStartMs.load(), texts);
    platform::SleepMs(kFinishWaitMs);
    // Stopped only after the second wait, which leaves the timer a chance to tick and show the
    // end.
    display.StopTimer(ProgramTimer);
}

// Returns whether the run may go on to its end. A missing sum counts as true, with the reason left
// in unconfirmed for FinishRun. On Failed nothing is logged and unconfirmed keeps its old value,
// so the caller has to report the failure.
bool LogSumVerdict(RunDisplay& display, image::SumVerdict verdict, const char* okText,
                   outcome::UnverifiedReason& unconfirmed) {
    switch (verdict) {
        case image::SumVerdict::Passed:
            display.LogLine(okText);
            unconfirmed = outcome::UnverifiedReason::None;
            return true;
        case image::SumVerdict::NoSum:
            display.LogWarning(kNoSumWarning);
            unconfirmed = outcome::UnverifiedReason::NoSum;
            return true;
        case image::SumVerdict::Failed:
            break;
    }
    return false;
}

void FailRun(RunState& run, RunDisplay& display, const std::string& logText,
             outcome::Kind failure) {
    // Before the phase: the display's timer, seeing Failed, finds the outcome set.
    FailJob(run, failure);
    run.progressPhase = ProgressPhase::Failed;
    display.LogError(logText);
}

void StopRun(RunState& run, RunDisplay& display) {
    FailJob(run, outcome::Kind::Interrupted);
    run.progressPhase = ProgressPhase::Failed;
    // A plain line and not an error: the run was stopped, it did not fail by itself.
    display.LogLine(kRunStopped);
}

void FailDataPhase(RunState& run, RunDisplay& display, const std::string& logText,
                   outcome::Kind failure, bool portLost) {
    const uint32_t written = run.writtenBlocks.load();
    // The block being worked on is the one after the last acknowledged: with 39 written, the cause
    // names block 40. A failed verify names the last written block instead, as its sum covers what
    // is already there.
    const uint32_t next = written + 1;
    if (portLost) {
        TellCause(run, "the port vanished at block " + std::to_string(next), next);
    } else if (failure == outcome::Kind::WriteFail) {
        TellCause(run, "the device did not acknowledge block " + std::to_string(next), next);
    } else if (failure == outcome::Kind::VerifyFail) {
        TellCause(run, "the device's sum is not the image's after block " + std::to_string(written),
                  written);
    } else if (failure == outcome::Kind::ImageReadFail) {
        TellCause(run, "the image could not be read at block " + std::to_string(next), next);
    } else if (failure == outcome::Kind::ResumeNotTrusted) {
        // No block is given, so causeBlock stays 0. A failure kind not listed here tells no cause
        // at all.
        TellCause(run, "the device's resume point is not in the image");
    }
    // Comes last, so that the cause is in place when a display sees the phase turn to Failed.
    FailRun(run, display, logText, failure);
}

std::string PercentText(uint32_t writtenBlocks, uint32_t totalBlocks) {
    // An empty total would otherwise divide by zero. The division below rounds down, so 999 of
    // 1000 blocks is still 99% and 100% appears only once the total is reached.
    if (totalBlocks == 0) return "0%";
    // In 64 bits: writtenBlocks * 100 overflows 32 bits beyond 42 million blocks. Held to
    // 100, so the text keeps to its 5 characters even when the device reports more blocks
    // than the file now has.
    const uint64_t percent = std::min<uint64_t>(uint64_t{writtenBlocks} * 100 / totalBlocks, 100);
    return std::to_string(percent) + "%";
}

// The bar takes an int, so a count above 2147483647 is held there instead of turning negative.
int BarValue(uint32_t value) {
    return static_cast<int>(std::min<uint32_t>(value, std::numeric_limits<int>::max()));
}

}  // namespace runs
