// The MCU image through the numbered protocol; the legacy routine lives in LegacyMcu.h,
// the choice between them in DetectProtocol.h.
#pragma once

#include "upgrader/job/Upgrader.h"

namespace upgrader {

// The MCU image (mcu_new.mot at imagePath) through the numbered protocol: handshake, one
// "SD_" command per block from resumeLine on, the device's sum at the 23FFE block, "RES".
void ProgramMcuImage(Upgrader& upgrader);

}  // namespace upgrader
