/*
 * Maps a run's outcome to the process's exit status and words the help's table of those statuses,
 * both from the same kExit constants, so that a changed number shows in the help by itself while a
 * changed meaning has to be edited in both functions.
 */
#include "console/ExitStatus.h"

namespace console {

int ExitStatusFor(outcome::Outcome ended) {
    switch (ended.kind) {
        case outcome::Kind::Finished:
            return kExitFinished;
        case outcome::Kind::Unverified:
            return kExitUnverified;
        case outcome::Kind::PortRefused:
            return kExitUsage;
        case outcome::Kind::Interrupted:
            return kExitInterrupted;
        default:
            // Every failure of a job, and a job without an outcome (which no job should
            // end with): never a success by default.
            return kExitFailed;
    }
}

std::vector<std::pair<std::string, std::string>> ExitStatusRows(
    const std::vector<outcome::Kind>& failures) {
    // The names are joined by commas in the order given, and two kinds carry a hint: NoAnswer
    // followed by ImageRefused gives both names, the first with "(connect fail)", the second with
    // the list of image faults. With no failures, the row for status 1 ends after "how: ".
    std::string named;
    for (const outcome::Kind kind : failures) {
        named += (named.empty() ? "" : ", ") + std::string(outcome::KindText(kind));
        if (kind == outcome::Kind::NoAnswer) named += " (connect fail)";
        if (kind == outcome::Kind::ImageRefused) {
            named += " (missing, unreadable, folder, empty or damaged)";
        }
    }
    return {
        {std::to_string(kExitFinished), "the run finished"},
        {std::to_string(kExitFailed), "the run failed; the result's outcome says how: " + named},
        {std::to_string(kExitUsage),
         "usage error, the port cannot be had, or a question that nobody can answer (no "
         "--yes, and input is no terminal)"},
        {std::to_string(kExitUnverified),
         "finished, not confirmed by the device: the result's outcome is unverified, its "
         "reason no-sum (the device answered \"SUM\" without a sum) or resumed-past-check "
         "(the run resumed at or past the sum check)"},
        {std::to_string(kExitInterrupted), "interrupted (Ctrl-C, SIGTERM or SIGHUP)"}};
}

}  // namespace console
