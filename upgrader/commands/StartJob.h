// What both commands do once their checks have passed: the run's opening lines, then the
// job on its thread.
#pragma once

#include <string>

#include "runs/JobThread.h"
#include "upgrader/job/Upgrader.h"

namespace upgrader {

// The log lines that open a run (banner between blank lines, "Connecting ........."
// last), then the job on jobThread with button 1023 disabled.
void StartJob(Upgrader& upgrader, runs::JobThread& jobThread, const std::string& banner);

}  // namespace upgrader
