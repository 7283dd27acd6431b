// The handshake of each image kind as a table: its identification commands, the notation
// of its line numbers, its erase and start commands and the reply time-out of each step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kestrune/bootloader/IdentifyReply.h"

namespace kestrune {

// Time-outs are milliseconds; an empty optional leaves replyTimeoutMs as it is at that
// point.
struct HandshakeParameters {
    std::string addressedIdentify;
    std::string plainIdentify;  // empty: the kind has none
    Notation notation = Notation::Decimal;
    uint32_t identifyTimeoutMs = 1000;
    std::optional<uint32_t> postIdentifyTimeoutMs;
    std::string eraseCommand;
    uint32_t eraseTimeoutMs = 0;
    uint32_t eraseTimerPeriodMs = 50;
    std::optional<uint32_t> postEraseTimeoutMs;
    std::string startCommand;
    std::optional<uint32_t> startTimeoutMs;
    std::optional<uint32_t> afterHandshakeTimeoutMs;
};

// deviceNumber is targetIndex + 1.
HandshakeParameters DspHandshake(uint32_t deviceNumber);
HandshakeParameters McuHandshake(uint32_t deviceNumber);
HandshakeParameters ModuleHandshake(uint32_t deviceNumber);

}  // namespace kestrune
