// What the programming routines share: the identification, erase and start handshake,
// the checksum verification, the finish exchange and the progress and report steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "kestrune/serial/Flasher.h"

namespace kestrune {

// How a bootloader writes line numbers: decimal for DSP and modules, hexadecimal for MCU.
enum class Notation { Decimal, Hexadecimal };

// The handshake of one image kind. Time-outs are milliseconds; an empty optional leaves
// replyTimeoutMs as it is at that point.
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

struct HandshakeResult {
    int state = 0;       // 0 none, 1 identified, 2 erased, 3 or more: programming may begin
    int resumeLine = 0;  // lines up to this number are on the device already (0 after an erase)
};

inline constexpr int kHandshakePasses = 6;
inline constexpr int kIdentifyAttempts = 2;
inline constexpr uint32_t kIdentifyRetryWaitMs = 2000;
inline constexpr int kVerifyAttempts = 8;
inline constexpr int kFinishAttempts = 3;

// Reads state and resume line from an identification reply (which begins with "ST").
HandshakeResult ParseIdentifyReply(const char* reply, Notation notation);

// What one reply line to an identification command says. reply is what the exchange left
// in the destination (NUL-terminated), length what it returned (0: no line).
struct IdentifyReading {
    enum Kind {
        Identified,  // result holds state and resume line
        Greeting,    // the bootloader greeted first: its identification is the next line
        Other,       // no identification: the attempt failed
    };
    Kind kind = Other;
    HandshakeResult result;
};
IdentifyReading ReadIdentifyReply(const char* reply, std::size_t length, Notation notation);

// The device's checksum in a reply line to "SUM": at least 7 characters that begin with
// "SUM", the next four read as hexadecimal digits (HexDigitValue), kept to 16 bits.
// Nothing for any other line.
std::optional<uint16_t> ParseSumReply(const char* reply, std::size_t length);

HandshakeResult IdentifyBootloader(Flasher& flasher, const std::string& command, Notation notation);
HandshakeResult RunHandshake(Flasher& flasher, const HandshakeParameters& parameters);

void BeginErase(Flasher& flasher, uint32_t timerPeriodMs);
void EndErase(Flasher& flasher);
void FinishRun(Flasher& flasher);
void ReportConnectFail(Flasher& flasher);

// "SUM" up to 8 times; deviceChecksum takes the device's answer.
bool VerifyDeviceChecksum(Flasher& flasher, uint16_t expected);

// ExpectReply up to attempts times, stopping at the first success.
bool ExpectReplyRepeated(Flasher& flasher, const char* command, const char* expectedPrefix,
                         int attempts);
// "SV", expecting "ST6", up to 3 times.
bool RunFinishExchange(Flasher& flasher);

// After an acknowledged line: writtenBlocks, the progress position and the two texts.
void ReportWrittenBlock(Flasher& flasher, uint32_t blockNumber);
// writtenBlocks * 100 / totalBlocks with "%", held to 0..100 ("0%" when nothing is counted).
std::string PercentText(uint32_t writtenBlocks, uint32_t totalBlocks);

}  // namespace kestrune
