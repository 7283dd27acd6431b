// The exit statuses of every console front end, and the one place that turns a job's
// outcome into one of them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "outcome/Outcome.h"

namespace console {

inline constexpr int kExitFinished = 0;
inline constexpr int kExitFailed = 1;
// A usage error, a port that cannot be had, or a question that a script cannot answer.
inline constexpr int kExitUsage = 2;
// Finished, but not confirmed by the device (outcome unverified): every line went out and
// was acknowledged, and the device's sum was never compared with the image's.
inline constexpr int kExitUnverified = 3;
// Ended by Ctrl-C, SIGTERM or SIGHUP (128 + SIGINT, as shells report Ctrl-C).
inline constexpr int kExitInterrupted = 130;

// The exit status of a run that ended with this outcome.
int ExitStatusFor(outcome::Outcome ended);

// The help's "Exit status:" section, a status and its meaning a row; failures are the
// outcomes this program's jobs fail with (status 1), named as the result names them.
std::vector<std::pair<std::string, std::string>> ExitStatusRows(
    const std::vector<outcome::Kind>& failures);

}  // namespace console
