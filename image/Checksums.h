// Line checksums that the bootloaders verify, shared by kestrune and vexa-upgrader.
//
// Lines are passed without their line end. Positions are counted from 1 as in the
// bootloader documentation: position 1 of an Intel HEX line is the colon, position 1 of
// an S-record is the letter S. A position beyond the end of a line reads as the digit
// value 0 (as if the line were padded with "0"), so a short or truncated line never
// makes us read past its characters.
#pragma once

#include <cstdint>
#include <string_view>

namespace image {

// '0'-'9' -> 0-9, 'A'-'F' and 'a'-'f' -> 10-15, anything else -> 35.
uint8_t HexDigitValue(char c);

// Value of the first six characters: hexadecimal digits count as their value, any other
// character as its own character code. Characters beyond the end of the text count 0.
uint32_t ParseHex6(std::string_view text);

// Sum of the data bytes of an Intel HEX record, taken in pairs as big-endian 16-bit
// words; with an odd byte count the last word takes the checksum byte as its low byte.
uint16_t LineChecksum(std::string_view line);

// Sum of the data bytes of an S2 record (count covers address, data and checksum);
// a count below 5 gives 0.
uint16_t SRecordChecksum(std::string_view line);

// The image sum: a running 16-bit sum, wrapped after each addition.
inline uint16_t AddToImageSum(uint16_t sum, uint16_t lineSum) {
    return static_cast<uint16_t>(sum + lineSum);
}

}  // namespace image
