// The frame that every upgrade job shares: the upgrade button's handler, the job thread
// and its dispatch, and the DSP programming routine.
#pragma once

#include <string>

#include "runs/JobThread.h"
#include "upgrader/job/Upgrader.h"

namespace upgrader {

// Button 1023: confirmation, port, connection, image; then the job on jobThread.
// Runs on the thread of the dialog's handlers; returns once the job has started (or was
// refused).
void OnUpgradeMainUnit(Upgrader& upgrader, runs::JobThread& jobThread);

// The log lines that open a run (banner between blank lines, "Connecting ........."
// last), then the job on jobThread.with button 1023 disabled.
void StartJob(Upgrader& upgrader, runs::JobThread& jobThread, const std::string& banner);

// The routine for a (jobKind, protocolVariant) pair, or nullptr for a pair without one.
using JobRoutine = void (*)(Upgrader&);
JobRoutine RoutineFor(JobKind kind, ProtocolVariant variant);

// The body of the job thread: the routine of the current job, then the button enabled
// and the port closed, whatever the outcome. Returns 1.
int JobThread(Upgrader& upgrader);

// The DSP image (dsp.hex at imagePath) through the numbered protocol: handshake, one
// "SD_" command per line from resumeLine on, the device's sum at the 3FFE line, "SV".
// The outcome is in progressPhase and the log.
void ProgramDspImage(Upgrader& upgrader);

}  // namespace upgrader
