// Command 1025, "Update MCU...": the handler detects which of the two MCU bootloader
// protocols the main unit speaks, picks the image for it and starts the job.
#pragma once

#include "runs/JobThread.h"
#include "upgrader/job/Upgrader.h"

namespace upgrader {

// Confirmation, port, images, connection, protocol detection, image; then the job on
// jobThread. Refused while a job runs.
void OnUpdateMcu(Upgrader& upgrader, runs::JobThread& jobThread);

}  // namespace upgrader
