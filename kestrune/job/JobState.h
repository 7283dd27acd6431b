// The state of a flash job, shared by the command handlers, the job thread and the
// dialog's timer. Counters and phases are atomics; texts are handed over under a lock, so
// the timer always sees what the job last wrote.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "outcome/Outcome.h"
#include "platform/Clock.h"
#include "platform/SharedText.h"

namespace kestrune {

enum class JobKind : int32_t {
    NoJob = -1,
    UpdateMcu = 1,
    UpdateDsp = 2,
    ReadVersion = 6,
    ResetEeprom = 7,
};

enum class ProgressPhase : uint8_t {
    Idle = 0,
    Programming = 1,  // the timer computes times and speed
    Finished = 2,     // the next timer tick sounds the end and returns to Idle
    Failed = 4,       // the next timer tick returns to Idle
};

// Dialog timer ids.
inline constexpr int EraseTimer = 1;
inline constexpr int ProgramTimer = 2;

using platform::SharedText;

class DialogOps;

struct JobState {
    std::atomic<JobKind> jobKind{JobKind::NoJob};
    std::atomic<uint32_t> replyTimeoutMs{8000};
    std::atomic<ProgressPhase> progressPhase{ProgressPhase::Idle};
    SharedText percentText;
    SharedText writtenBlocksText;
    std::atomic<uint32_t> totalBlocks{0};
    std::atomic<uint32_t> writtenBlocks{0};
    std::atomic<uint32_t> eraseStartMs{0};
    std::atomic<uint32_t> programStartMs{0};
    std::atomic<uint8_t> erasePercent{0};
    std::atomic<uint32_t> targetIndex{0};
    std::atomic<uint32_t> deviceChecksum{0};
    // True once the device has answered "SUM" in this job: deviceChecksum is its answer.
    std::atomic<bool> deviceChecksumRead{false};
    // How the job ended; set where it ends (outcome::Kind::None while it runs).
    outcome::JobOutcome outcome;
    // Written and read by the job thread only.
    std::string imagePath;
    // Set by a front end before the job starts: the image to program in place of the
    // fixed name beside the program (a console front end's --image). Empty: the fixed name.
    std::string imageOverride;
    // The one main dialog; set by its initialisation.
    std::atomic<DialogOps*> mainDialog{nullptr};
};

// A job that ends in a failure: while the program is stopping (Exit, Ctrl-C) the failure
// is the stop's doing, and the job ends interrupted.
inline void FailJob(JobState& job, outcome::Outcome failure) {
    job.outcome.Fail(failure, platform::ShutdownRequested());
}
inline void FailJob(JobState& job, outcome::Kind failure) {
    FailJob(job, outcome::Of(failure));
}

}  // namespace kestrune
