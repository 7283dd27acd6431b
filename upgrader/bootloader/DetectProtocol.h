// Which of the two MCU bootloader protocols the main unit speaks: asked before command
// 1025 picks its image.
#pragma once

#include <cstddef>

#include "upgrader/job/Upgrader.h"

namespace upgrader {

inline constexpr int kDetectPasses = 2;
inline constexpr int kDetectAttempts = 4;
inline constexpr std::size_t kDetectBufferSize = 256;

// 1 (numbered protocol), 0 (legacy protocol) or -1 (neither answered): two passes of
// "MCU001", then "mcu001" with the legacy probe.
int DetectProtocol(Upgrader& upgrader, JobKind kind);

}  // namespace upgrader
