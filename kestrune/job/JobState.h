// The state of a flash job, shared by the command handlers, the job thread and the
// dialog's timer: a run's state (runs/RunState.h) and the flasher's own fields. Counters
// and phases are atomics, so the timer always sees what the job last wrote.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "runs/RunDisplay.h"
#include "runs/RunState.h"

namespace kestrune {

enum class JobKind : int32_t {
    NoJob = -1,
    UpdateMcu = 1,
    UpdateDsp = 2,
    ReadVersion = 6,
    ResetEeprom = 7,
};

// Idle, Programming (the timer computes times and speed), Finished (the next timer tick
// sounds the end and returns to Idle), Failed (the next tick returns to Idle).
using runs::EraseTimer;
using runs::ProgramTimer;
using runs::ProgressPhase;

class DialogOps;

struct JobState : runs::RunState {
    std::atomic<JobKind> jobKind{JobKind::NoJob};
    std::atomic<uint32_t> replyTimeoutMs{8000};
    std::atomic<uint32_t> targetIndex{0};
    std::atomic<uint32_t> deviceChecksum{0};
    // True once the device has answered "SUM" in this job: deviceChecksum is its answer.
    std::atomic<bool> deviceChecksumRead{false};
    // Written and read by the job thread only.
    std::string imagePath;
    // Set by a front end before the job starts: the image to program in place of the
    // fixed name beside the program (a console front end's --image). Empty: the fixed name.
    std::string imageOverride;
    // The one main dialog; set by its initialisation.
    std::atomic<DialogOps*> mainDialog{nullptr};
};

}  // namespace kestrune
