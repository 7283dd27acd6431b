// Command 1025: the MCU update. The handler detects which of the two MCU bootloader
// protocols the main unit speaks, picks the image for it and starts the job; the
// numbered routine lives here, the legacy one in LegacyMcu.h.
#pragma once

#include "runs/JobThread.h"
#include "upgrader/job/Upgrader.h"

namespace upgrader {

inline constexpr int kDetectPasses = 2;
inline constexpr int kDetectAttempts = 4;
inline constexpr std::size_t kDetectBufferSize = 256;

// Confirmation, port, connection, protocol detection, image; then the job on jobThread.
// Refused while a job runs.
void OnUpdateMcu(Upgrader& upgrader, runs::JobThread& jobThread);

// 1 (numbered protocol), 0 (legacy protocol) or -1 (neither answered): two passes of
// "MCU001", then "mcu001" with the legacy probe.
int DetectProtocol(Upgrader& upgrader, JobKind kind);

// The MCU image (mcu_new.mot at imagePath) through the numbered protocol: handshake, one
// "SD_" command per block from resumeLine on, the device's sum at the 23FFE block, "RES".
void ProgramMcuImage(Upgrader& upgrader);

}  // namespace upgrader
