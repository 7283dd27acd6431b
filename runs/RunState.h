// What a run of either program shares with whoever shows it (a dialog's panel and timer, a
// console's live line, a station's lane): the phase, the counters and texts of its
// progress, and how it ended. Both programs' job states are one of these with their own
// fields beside. Counters and phases are atomics and texts are handed over under a lock,
// so a display on another thread always sees what the job last wrote.
#pragma once

#include <atomic>
#include <cstdint>

#include "outcome/Outcome.h"
#include "platform/ShutdownRequest.h"
#include "runs/SharedText.h"

namespace runs {

enum class ProgressPhase : uint8_t {
    Idle = 0,
    Programming = 1,  // the display works out elapsed time, speed and remaining time
    Finished = 2,     // the display's next tick shows the end and returns to Idle
    Failed = 4,       // likewise, for a run that failed
};

struct RunState {
    std::atomic<ProgressPhase> progressPhase{ProgressPhase::Idle};
    SharedText percentText{"0%"};  // at most 5 characters
    SharedText writtenBlocksText{"0"};
    std::atomic<uint32_t> totalBlocks{0};
    // The number of the last block that the device acknowledged.
    std::atomic<uint32_t> writtenBlocks{0};
    // Millisecond clock (platform::TickMs, wrapping: take differences as uint32_t).
    std::atomic<uint32_t> eraseStartMs{0};
    std::atomic<uint32_t> programStartMs{0};
    // Pseudo-progress of the erase, 0..100, advanced by the display's EraseTimer.
    std::atomic<uint8_t> erasePercent{0};
    // How the run ended; set where it ends (outcome::Kind::None while it runs).
    outcome::JobOutcome outcome;
    // Why it failed, in a few words for the operator and the records ("the device did not
    // acknowledge block 40", "the port vanished at block 100", "no answer to the rate
    // request"), and the block it stopped at (0: none). The first cause told stays, as
    // the first outcome does; a job's start clears them (ClearCause).
    SharedText cause;
    std::atomic<uint32_t> causeBlock{0};
    std::atomic<bool> causeTold{false};
};

// The cause of a failure, where the run fails (the first one told stays).
inline void TellCause(RunState& run, std::string text, uint32_t block = 0) {
    if (run.causeTold.exchange(true)) return;
    run.causeBlock = block;
    run.cause.Set(std::move(text));
}
inline void ClearCause(RunState& run) {
    run.cause.Set({});
    run.causeBlock = 0;
    run.causeTold = false;
}

// A run that ends in a failure: while the program is stopping (Exit, Ctrl-C) the failure
// is the stop's doing, and the run ends interrupted.
inline void FailJob(RunState& run, outcome::Outcome failure) {
    run.outcome.Fail(failure, platform::ShutdownRequested());
}
inline void FailJob(RunState& run, outcome::Kind failure) {
    FailJob(run, outcome::Of(failure));
}

}  // namespace runs
