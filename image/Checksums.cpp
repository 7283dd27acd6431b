#include "Checksums.h"

#include <cstddef>

namespace image {
namespace {

// Digit value of the character at a 1-based position; past the end the line reads as "0".
uint32_t DigitAt(std::string_view line, std::size_t position) {
    if (position == 0 || position > line.size()) return 0;
    return HexDigitValue(line[position - 1]);
}

}  // namespace

uint8_t HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    return 35;
}

uint32_t ParseHex6(std::string_view text) {
    uint32_t value = 0;
    for (std::size_t i = 0; i < 6; ++i) {
        uint32_t digit = 0;
        if (i < text.size()) {
            const char c = text[i];
            const uint8_t v = HexDigitValue(c);
            digit = v != 35 ? v : static_cast<unsigned char>(c);
        }
        value = (value + digit) * 16u;
    }
    return value / 16u;
}

uint16_t LineChecksum(std::string_view line) {
    const uint32_t n = (DigitAt(line, 2) * 16 + DigitAt(line, 3)) & 0xFFu;
    uint32_t sum = 0;
    // The offset runs in a full-width counter, so records longer than 126 bytes are summed
    // whole instead of wrapping.
    for (std::size_t k = 0; k < 2 * static_cast<std::size_t>(n); k += 4) {
        const std::size_t p = 10 + k;
        sum += ((DigitAt(line, p) * 16 + DigitAt(line, p + 1)) * 16 + DigitAt(line, p + 2)) * 16 +
               DigitAt(line, p + 3);
    }
    return static_cast<uint16_t>(sum & 0xFFFFu);
}

uint16_t SRecordChecksum(std::string_view line) {
    const uint32_t n = (DigitAt(line, 3) * 16 + DigitAt(line, 4)) & 0xFFu;
    if (n < 5) return 0;
    uint32_t sum = 0;
    for (std::size_t k = 0; k + 8 < 2 * static_cast<std::size_t>(n); k += 2) {
        sum += DigitAt(line, 11 + k) * 16 + DigitAt(line, 12 + k);
    }
    return static_cast<uint16_t>(sum & 0xFFFFu);
}

}  // namespace image
