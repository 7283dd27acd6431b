// The end of a data phase: the device's sum checked against the image's, and the finish
// exchange.
#pragma once

#include <cstdint>

#include "kestrune/job/Flasher.h"

namespace kestrune {

inline constexpr int kVerifyAttempts = 8;
inline constexpr int kFinishAttempts = 3;

// "SUM" up to 8 times; deviceChecksum takes the device's answer.
bool VerifyDeviceChecksum(Flasher& flasher, uint16_t expected);

// ExpectReply up to attempts times, stopping at the first success.
bool ExpectReplyRepeated(Flasher& flasher, const char* command, const char* expectedPrefix,
                         int attempts);
// "SV", expecting "ST6", up to 3 times.
bool RunFinishExchange(Flasher& flasher);

}  // namespace kestrune
