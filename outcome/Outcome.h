// How a job ended, as a value. The job sets it where it ends; the front ends take their
// exit status, their records, what --quiet keeps and their message boxes from it, never
// from the texts of the log (those stay the technician's words, free to read as they do).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace outcome {

enum class Kind : uint8_t {
    None = 0,           // the job has not ended yet
    Finished,           // the image is on the device, or the operation was done
    ImageRefused,       // the image cannot be flashed; nothing reached the device
    PortRefused,        // the port could not be had or set up
    NoAnswer,           // the device did not answer ("connect fail")
    WriteFail,          // a block or a command was not acknowledged
    VerifyFail,         // the device's sum is not the image's
    VersionDetectFail,  // neither MCU bootloader protocol answered
    ResumeNotTrusted,   // the device's resume point cannot be trusted
    ImageReadFail,      // the image stopped being readable during the run
    NotConfirmed,       // the question before the job was not answered yes
    Interrupted,        // stopped by the user (Exit, Ctrl-C, SIGTERM)
    // Every line sent and acknowledged, but the device never confirmed the image: it
    // holds what it was sent, and nobody knows whether that is the whole image.
    Unverified,
};

// Why an image was refused before anything was sent.
enum class ImageReason : uint8_t {
    None = 0,
    Missing,     // no such file
    Unreadable,  // a file we may not read, or no plain file at all (a pipe, a device)
    Folder,      // a folder of that name
    Empty,       // nothing to program: flashing it would leave the device blank
    Damaged,     // a record's checksum or length, a character, the end record
};

// Why a run that sent the whole image was not confirmed by the device.
enum class UnverifiedReason : uint8_t {
    None = 0,
    NoSum,             // the device answered "SUM", but never with a sum
    ResumedPastCheck,  // the run resumed at or past the point where the sum is asked
};

struct Outcome {
    Kind kind = Kind::None;
    ImageReason reason = ImageReason::None;                // ImageRefused only
    UnverifiedReason unverified = UnverifiedReason::None;  // Unverified only

    friend constexpr bool operator==(Outcome, Outcome) = default;
};

constexpr Outcome Of(Kind kind) {
    return {kind, ImageReason::None, UnverifiedReason::None};
}
constexpr Outcome ImageRefused(ImageReason reason) {
    return {Kind::ImageRefused, reason, UnverifiedReason::None};
}
constexpr Outcome Unverified(UnverifiedReason reason) {
    return {Kind::Unverified, ImageReason::None, reason};
}
// The run did what it was asked: finished, or finished without the device's confirmation.
constexpr bool Completed(Kind kind) {
    return kind == Kind::Finished || kind == Kind::Unverified;
}

// Stable texts for records and scripts: "finished", "image-refused", "port-refused", ...
std::string_view KindText(Kind kind);
// "missing", "unreadable", "folder", "empty", "damaged"; empty for None.
std::string_view ReasonText(ImageReason reason);
// "no-sum", "resumed-past-check"; empty for None.
std::string_view UnverifiedText(UnverifiedReason reason);
// The reason's text after the kind's, for the outcomes that carry one ("image-refused:
// damaged", "unverified: no-sum"); the kind's alone otherwise.
std::string OutcomeText(Outcome ended);

// What a log line is: a step of the run, a warning (a run that ends without the device's
// confirmation says why) or a failure. A console's --quiet keeps warnings and failures.
enum class Severity : uint8_t { Info, Error, Warning };
std::string_view SeverityText(Severity severity);  // "info", "error", "warning"

// The outcome of one job in the job state. The job thread sets it; the front end reads
// it once the job thread has ended, a dialog's timer while the job still runs.
class JobOutcome {
public:
    // A new job begins: no outcome yet.
    void Clear();
    // The first outcome set stays: it says why the job ended, not what the steps after
    // that (the finish exchange, the closing of the port) met. True when this one was
    // taken.
    bool Set(Outcome value);
    bool Set(Kind kind) { return Set(Of(kind)); }
    // A failure: while the program is stopping (stopping true), a failure is the stop's
    // doing, and the job ends Interrupted.
    bool Fail(Outcome value, bool stopping);
    bool Fail(Kind kind, bool stopping) { return Fail(Of(kind), stopping); }

    Outcome Get() const { return Unpacked(value_.load()); }
    bool Ended() const { return Get().kind != Kind::None; }

private:
    // Kept as one plain integer: an atomic struct is lock-free with one compiler and a
    // call into libatomic with another.
  static uint32_t Packed(Outcome value) {
      return static_cast<uint32_t>(static_cast<unsigned>(value.unverified) << 16 |
                                   static_cast<unsigned>(value.kind) << 8 |
                                   static_cast<unsigned>(value.reason));
  }
  static Outcome Unpacked(uint32_t bits) {
      return Outcome{static_cast<Kind>((bits >> 8) & 0xFFu), static_cast<ImageReason>(bits & 0xFFu),
                     static_cast<UnverifiedReason>((bits >> 16) & 0xFFu)};
  }
  std::atomic<uint32_t> value_{0};
  static_assert(std::atomic<uint32_t>::is_always_lock_free);
};

}  // namespace outcome
