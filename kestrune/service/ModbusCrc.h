// The CRC-16 of the Modbus serial line (polynomial 0xA001 reflected, start 0xFFFF), by the
// two-table method that the line standard prints.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrune {

// highTable[i] is the byte that goes first on the wire for the CRC of byte i alone,
// lowTable[i] the one that follows it.
extern const std::array<uint8_t, 256> kModbusCrcHighTable;
extern const std::array<uint8_t, 256> kModbusCrcLowTable;

// First CRC byte to send * 256 + second. Any length: the table index is always one byte.
uint16_t ModbusCrc(const uint8_t* bytes, std::size_t length);

}  // namespace kestrune
