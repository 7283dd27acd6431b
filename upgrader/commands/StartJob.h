// What both commands do alike: their beginning (a new outcome, the question, a port
// chosen) and, once their checks have passed, the run's opening lines and the job on its
// thread.
#pragma once

#include <string>

#include "runs/JobThread.h"
#include "upgrader/job/Upgrader.h"

namespace upgrader {

// A new command: the last one's outcome and sum forgotten, then question (No: the
// command ends not confirmed) and the port chosen in the dialog (none: it ends with the
// "Can't find serial interface!" box). True when the command goes on.
bool BeginCommand(Upgrader& upgrader, const char* question, const char* caption);

// The log lines that open a run (banner between blank lines, "Connecting ........."
// last), then the job on jobThread with button 1023 disabled.
void StartJob(Upgrader& upgrader, runs::JobThread& jobThread, const std::string& banner);

}  // namespace upgrader
