// The end of a data phase: the device's sum checked against the image's, and the finish
// exchange.
#pragma once

#include <cstdint>

#include "image/SumReply.h"
#include "kestrune/job/Flasher.h"

namespace kestrune {

inline constexpr int kVerifyAttempts = 8;
inline constexpr int kFinishAttempts = 3;

// "SUM" up to 8 times; deviceChecksum takes the device's answer. Passed at the first
// answer with the expected sum; NoSum when answers came but none held a sum (a bootloader
// without "SUM": it is let through, unconfirmed); Failed otherwise.
image::SumVerdict VerifyDeviceChecksum(Flasher& flasher, uint16_t expected);

// ExpectReply up to attempts times, stopping at the first success.
bool ExpectReplyRepeated(Flasher& flasher, const char* command, const char* expectedPrefix,
                         int attempts);
// "SV", expecting "ST6", up to 3 times.
bool RunFinishExchange(Flasher& flasher);

// A step of the run's end (ExpectReplyRepeated): false when it was not answered and the
// port failed under it (a write refused, the adapter gone), so that the device may never
// have heard it. Unanswered on a port that kept working, it went out: a device may start
// its firmware at once and say nothing.
bool EndStepDelivered(Flasher& flasher, const char* command, const char* expectedPrefix,
                      int attempts);

}  // namespace kestrune
