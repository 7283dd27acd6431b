// The DSP image through the numbered protocol.
#pragma once

#include "upgrader/job/Upgrader.h"

namespace upgrader {

// The DSP image (dsp.hex at imagePath) through the numbered protocol: handshake, one
// "SD_" command per line from resumeLine on, the device's sum at the 3FFE line, "SV".
// The outcome is in progressPhase and the log.
void ProgramDspImage(Upgrader& upgrader);

}  // namespace upgrader
