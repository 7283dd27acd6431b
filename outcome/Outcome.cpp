/*
 * Turns outcome values into fixed words, and keeps a job's outcome in one atomic integer that
 * threads can share. Clear must come before each new job, because Set takes an outcome only while
 * none is stored. Fail goes through Set as well, so it cannot replace an outcome that is already
 * there.
 */
#include "outcome/Outcome.h"

namespace outcome {

std::string_view KindText(Kind kind) {
    switch (kind) {
        case Kind::None:
            return "none";
        case Kind::Finished:
            return "finished";
        case Kind::ImageRefused:
            return "image-refused";
        case Kind::PortRefused:
            return "port-refused";
        case Kind::NoAnswer:
            return "no-answer";
        case Kind::WriteFail:
            return "write-fail";
        case Kind::VerifyFail:
            return "verify-fail";
        case Kind::VersionDetectFail:
            return "version-detect-fail";
        case Kind::ResumeNotTrusted:
            return "resume-not-trusted";
        case Kind::ImageReadFail:
            return "image-read-fail";
        case Kind::NotConfirmed:
            return "not-confirmed";
        case Kind::Interrupted:
            return "interrupted";
        case Kind::Unverified:
            return "unverified";
    }
    // Reached only by a value outside the enumerators, which a cast from an integer can produce.
    return "none";
}

std::string_view ReasonText(ImageReason reason) {
    switch (reason) {
        case ImageReason::None:
            return "";
        case ImageReason::Missing:
            return "missing";
        case ImageReason::Unreadable:
            return "unreadable";
        case ImageReason::Folder:
            return "folder";
        case ImageReason::Empty:
            return "empty";
        case ImageReason::Damaged:
            return "damaged";
    }
    return "";
}

std::string_view UnverifiedText(UnverifiedReason reason) {
    switch (reason) {
        case UnverifiedReason::None:
            return "";
        case UnverifiedReason::NoSum:
            return "no-sum";
        case UnverifiedReason::ResumedPastCheck:
            return "resumed-past-check";
    }
    return "";
}

std::string OutcomeText(Outcome ended) {
    std::string text(KindText(ended.kind));
    // The kind decides which reason is read; a reason stored beside another kind does not show.
    if (ended.kind == Kind::ImageRefused) text += ": " + std::string(ReasonText(ended.reason));
    if (ended.kind == Kind::Unverified)
        text += ": " + std::string(UnverifiedText(ended.unverified));
    return text;
}

std::string_view SeverityText(Severity severity) {
    switch (severity) {
        case Severity::Error:
            return "error";
        case Severity::Warning:
            return "warning";
        case Severity::Info:
            break;
    }
    return "info";
}

void JobOutcome::Clear() {
    value_.store(Packed(Outcome{}));
}

bool JobOutcome::Set(Outcome value) {
    // An empty outcome packs to 0, as each None is 0, while ImageRefused with Damaged packs to
    // 0x0205. The exchange stores the new value only if 0 is still there, so of two threads
    // setting at once just one gets true.
    uint32_t none = Packed(Outcome{});
    return value_.compare_exchange_strong(none, Packed(value));
}

bool JobOutcome::Fail(Outcome value, bool stopping) {
    // When stopping, the given value is dropped together with its reason.
    return Set(stopping ? Of(Kind::Interrupted) : value);
}

}  // namespace outcome
