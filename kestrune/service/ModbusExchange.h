// Modbus RTU requests to the running inverter over the command exchange: read holding
// registers (function 3) and write multiple registers (function 16), three attempts each.
// The port must already be open at the inverter's rate.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "kestrune/job/Flasher.h"

namespace kestrune {

inline constexpr std::size_t kModbusBufferSize = 512;
using ModbusBuffer = std::array<uint8_t, kModbusBufferSize>;

inline constexpr uint8_t kReadHoldingRegisters = 3;
inline constexpr uint8_t kWriteMultipleRegisters = 16;
// Byte counts above this are refused: 63 registers is the most a reply may carry here.
inline constexpr uint8_t kMaxReplyByteCount = 127;
// The longest data a write request can carry in its 512-byte buffer (7 header + 2 CRC).
inline constexpr std::size_t kMaxWriteDataLength = kModbusBufferSize - 9;

inline constexpr int kModbusAttempts = 3;
// The service line's rate: ports for Modbus are opened at 2400 baud, without the switch.
inline constexpr uint32_t kModbusLineBaud = 2400;
inline constexpr uint32_t kModbusWriteWaitMs = 1000;
inline constexpr uint32_t kModbusReplyTimeoutMs = 2000;

// Log lines of a failed read.
inline constexpr const char* kSendModbusDataFail = "Send modbus data fail";
inline constexpr const char* kReadModbusHeaderFail = "Read modbus header fail";
inline constexpr const char* kReceivedIdFormat = " rec id=%d , %d ,%d";
inline constexpr const char* kReadModbusBodyFail = "Read modbus body fail";
inline constexpr const char* kCrcCheckFail = "CRC check fail";

// The 8-byte read request, CRC included.
std::array<uint8_t, 8> BuildReadRequest(uint8_t slave, uint16_t firstRegister,
                                        uint16_t registerCount);

// Builds a write request in request and returns its length (9 + length), or 0 when the
// data would not fit (more than kMaxWriteDataLength bytes, or no data pointer). The byte
// count field is 2 * registerCount, low 8 bits; the data go out as given.
std::size_t BuildWriteRequest(uint8_t slave, uint16_t firstRegister, uint16_t registerCount,
                              const uint8_t* data, std::size_t length, ModbusBuffer& request);

// " rec id=..." for a reply that came from another address or carried another function.
std::string ReceivedIdLine(uint8_t receivedId, uint8_t expectedId);

// Where one attempt takes the reply's bytes from: up to n of them into destination, the
// count that came (the link's ReadBytes with the reply time-out, on the line).
using ReplyBytes = std::function<std::size_t(uint8_t* destination, std::size_t n)>;

// How one attempt of a read ended.
enum class ReadReplyOutcome { Good, ShortHeader, WrongId, ShortBody, BadCrc };

// Reads a read reply through read: the three header bytes, then the byte count's data and
// the CRC. Good leaves the data bytes at reply's start, followed by the two CRC bytes;
// WrongId leaves the received header there.
ReadReplyOutcome ReadReadReply(uint8_t slave, const ReplyBytes& read, ModbusBuffer& reply);

// Reads the 8-byte reply of a write through read: true when address, function and CRC
// match.
bool ReadWriteReply(uint8_t slave, const ReplyBytes& read);

// True when a reply with matching address, function and CRC arrived; reply then holds
// the data bytes from its start, followed by the two CRC bytes. Each failed attempt is
// logged, and followed by a wait until the line has been silent for 3.5 character times
// (50 ms at least, for the host's serial driver), dropping what comes, so that the rest of a late
// reply is not taken for the next one.
bool ReadRegisters(Flasher& flasher, uint8_t slave, uint16_t firstRegister, uint16_t registerCount,
                   ModbusBuffer& reply);

// True when the inverter's reply with matching address, function and CRC arrived (the
// echoed register and count are not compared). Logs nothing; the caller reports. A failed
// attempt waits for the line's silence as a read does.
bool WriteRegisters(Flasher& flasher, uint8_t slave, uint16_t firstRegister, uint16_t registerCount,
                    const uint8_t* data, std::size_t length);

}  // namespace kestrune
