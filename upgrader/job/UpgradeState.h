// The state of an upgrade run, shared by the command handlers (UI thread), the job thread
// and the dialog's timer. Counters, phases and flags are atomics; texts are handed over
// under a lock (platform::SharedText), so the timer always sees what the job last wrote
// and never half of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "outcome/Outcome.h"
#include "platform/Clock.h"
#include "platform/SharedText.h"

namespace upgrader {

using platform::SharedText;

enum class JobKind : int32_t {
    NoJob = 0,  // before the first job; no job runs with it
    UpdateMcu = 1,
    UpdateDsp = 2,
};

// Which bootloader protocol the job speaks. The DSP job always speaks the numbered one;
// the MCU job takes what the detection found.
enum class ProtocolVariant : int32_t {
    LegacyProtocol = 0,
    NumberedProtocol = 1,
};

enum class ProgressPhase : uint8_t {
    Idle = 0,
    Programming = 1,  // the timer computes elapsed time, speed and remaining time
    Finished = 2,     // the next ProgramTimer tick sounds the end, says "Update success"
    Failed = 4,       // the next ProgramTimer tick says "Update failed, please retry"
};

// Dialog timer ids.
inline constexpr int EraseTimer = 1;
inline constexpr int ProgramTimer = 2;
inline constexpr uint32_t kProgramTimerPeriodMs = 1000;

// Time-outs of the numbered protocol's reads, and of the legacy protocol's polls.
inline constexpr uint32_t kReplyTimeoutMs = 8000;
inline constexpr uint32_t kPollTimeoutMs = 10;

struct UpgradeState {
    std::atomic<JobKind> jobKind{JobKind::NoJob};
    std::atomic<ProtocolVariant> protocolVariant{ProtocolVariant::NumberedProtocol};
    // Every ReadLine of the numbered protocol; the handshake raises it for single steps
    // and always sets it back.
    std::atomic<uint32_t> replyTimeoutMs{kReplyTimeoutMs};
    // The short reads of the legacy protocol; never changed.
    std::atomic<uint32_t> pollTimeoutMs{kPollTimeoutMs};

    // The program's folder and the image file's name. Set by ImagePathFor on the UI
    // thread, read by the job.
    SharedText imagePath;
    std::atomic<bool> imageLoaded{false};
    // Set by a console front end before any job: files to take in place of the fixed
    // image names beside the program (name, path). Read by ImagePathFor.
    std::vector<std::pair<std::string, std::string>> imageOverrides;

    std::atomic<uint32_t> totalBlocks{0};
    // The number of the last block that the device acknowledged.
    std::atomic<uint32_t> writtenBlocks{0};
    SharedText writtenBlocksText{"0"};
    SharedText percentText{"0%"};  // at most 5 characters

    // Read and reset to Idle by the dialog's ProgramTimer.
    std::atomic<ProgressPhase> progressPhase{ProgressPhase::Idle};
    // Pseudo-progress of the erase, 0..100, advanced by the dialog's EraseTimer.
    std::atomic<uint8_t> erasePercent{0};
    // Millisecond clock (platform::TickMs, wrapping: take differences as uint32_t).
    std::atomic<uint32_t> eraseStartMs{0};
    std::atomic<uint32_t> programStartMs{0};

    // The device's last answer to "SUM", and whether it gave one in this job.
    std::atomic<uint16_t> deviceChecksum{0};
    std::atomic<bool> deviceChecksumRead{false};

    // How the job ended; set where it ends (outcome::Kind::None while it runs). The
    // handlers set it too when they end a command before its job begins.
    outcome::JobOutcome outcome;
};

// A job that ends in a failure: while the program is stopping (Exit, Ctrl-C) the failure
// is the stop's doing, and the job ends interrupted.
inline void FailJob(UpgradeState& state, outcome::Outcome failure) {
    state.outcome.Fail(failure, platform::ShutdownRequested());
}
inline void FailJob(UpgradeState& state, outcome::Kind failure) {
    FailJob(state, outcome::Of(failure));
}

}  // namespace upgrader
