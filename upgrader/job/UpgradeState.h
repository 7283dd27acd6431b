// The state of an upgrade run, shared by the command handlers (UI thread), the job thread
// and the dialog's timer: a run's state (runs/RunState.h) and the upgrader's own fields.
// Counters, phases and flags are atomics; texts are handed over under a lock
// (runs::SharedText), so the timer always sees what the job last wrote and never half of
// it.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runs/RunDisplay.h"
#include "runs/RunState.h"

namespace upgrader {

using runs::SharedText;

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

// Idle, Programming (the timer computes elapsed time, speed and remaining time), Finished
// (the next ProgramTimer tick sounds the end, says "Update success"), Failed (the next
// ProgramTimer tick says "Update failed, please retry").
using runs::ProgressPhase;
using runs::EraseTimer;
using runs::ProgramTimer;
using runs::kProgramTimerPeriodMs;

// Time-outs of the numbered protocol's reads, and of the legacy protocol's polls.
inline constexpr uint32_t kReplyTimeoutMs = 8000;
inline constexpr uint32_t kPollTimeoutMs = 10;

struct UpgradeState : runs::RunState {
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
    // Set by a console front end before any job, for a line that knows its units: the MCU
    // update takes this protocol without detecting it. Read by OnUpdateMcu.
    std::optional<ProtocolVariant> givenMcuProtocol;
    // Set by a production station before its job: the unit has announced itself on the
    // program's port, which is open at 9600 baud. A unit says it only once, at power-up, so
    // the connection goes on from it rather than listening for another. Taken (cleared) by
    // ConnectDevice.
    std::atomic<bool> portAnnounced{false};

    // The device's last answer to "SUM", and whether it gave one in this job.
    std::atomic<uint16_t> deviceChecksum{0};
    std::atomic<bool> deviceChecksumRead{false};
};

}  // namespace upgrader
