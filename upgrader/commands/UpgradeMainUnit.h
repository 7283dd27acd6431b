// Button 1023, "Upgrade Main Unit (U1)": the DSP update.
#pragma once

#include "runs/JobThread.h"
#include "upgrader/job/Upgrader.h"

namespace upgrader {

// Confirmation, port, image, connection; then the job on jobThread. Runs on the thread of
// the dialog's handlers; returns once the job has started (or was refused).
void OnUpgradeMainUnit(Upgrader& upgrader, runs::JobThread& jobThread);

}  // namespace upgrader
