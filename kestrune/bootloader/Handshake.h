// The bootloader handshake that every programming routine begins with: identification,
// erase and start, step by step as the kind's parameters say.
#pragma once

#include <cstdint>
#include <string>

#include "kestrune/bootloader/HandshakeParameters.h"
#include "kestrune/bootloader/IdentifyReply.h"
#include "kestrune/job/Flasher.h"

namespace kestrune {

inline constexpr int kHandshakePasses = 6;
inline constexpr int kIdentifyAttempts = 2;
inline constexpr uint32_t kIdentifyRetryWaitMs = 2000;

HandshakeResult IdentifyBootloader(Flasher& flasher, const std::string& command, Notation notation);
HandshakeResult RunHandshake(Flasher& flasher, const HandshakeParameters& parameters);

// "connect fail": the handshake did not reach a state programming may begin in.
void ReportConnectFail(Flasher& flasher);

}  // namespace kestrune
