// The checksum helpers on arbitrary lines, against the plain reading of a record: the data
// bytes decoded first, then added up (Intel: in big-endian pairs, the checksum byte closing
// an odd count; S2: one by one). A character past the end of a line reads as "0", so
// padding a line with zeros must never change a sum.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "image/Checksums.h"

namespace {

uint32_t Digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A') + 10;
    if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a') + 10;
    return 35;
}

// The digit value at a position counted from 1.
uint32_t DigitAt(std::string_view line, size_t position) {
    return position <= line.size() ? Digit(line[position - 1]) : 0;
}

uint32_t ByteAt(std::string_view line, size_t position) {
    return DigitAt(line, position) * 16 + DigitAt(line, position + 1);
}

uint16_t ReferenceIntelSum(std::string_view line) {
    const uint32_t count = ByteAt(line, 2) & 0xFF;
    // The record's bytes from the first data byte on, the checksum byte included.
    const uint32_t bytes = count + (count % 2);
    uint64_t sum = 0;
    for (uint32_t i = 0; i < bytes; i += 2) {
        sum += ByteAt(line, 10 + 2 * i) * 256 + ByteAt(line, 12 + 2 * i);
    }
    return static_cast<uint16_t>(sum);
}

uint16_t ReferenceS2Sum(std::string_view line) {
    const uint32_t count = ByteAt(line, 3) & 0xFF;
    if (count < 5) return 0;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < count - 4; ++i) sum += ByteAt(line, 11 + 2 * i);
    return static_cast<uint16_t>(sum);
}

uint32_t ReferenceHex6(std::string_view line) {
    uint64_t value = 0;
    for (size_t i = 0; i < 6; ++i) {
        uint64_t digit = 0;
        if (i < line.size()) {
            const uint32_t d = Digit(line[i]);
            digit = d < 16 ? d : static_cast<unsigned char>(line[i]);
        }
        value = value * 16 + digit * 16;
    }
    // The helper keeps 32 bits before its last division by 16.
    return static_cast<uint32_t>(value & 0xFFFFFFFFu) / 16;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The line in a block of its own size, so that a read past its end is caught.
    const std::string line(reinterpret_cast<const char*>(data), size);
    const std::string_view view(line.data(), line.size());

    for (char c : line) {
        fuzz::Check(image::HexDigitValue(c) == Digit(c), "HexDigitValue");
    }
    fuzz::Check(image::LineChecksum(view) == ReferenceIntelSum(view), "LineChecksum");
    fuzz::Check(image::SRecordChecksum(view) == ReferenceS2Sum(view), "SRecordChecksum");
    fuzz::Check(image::ParseHex6(view) == ReferenceHex6(view), "ParseHex6");

    // A record is at most 9 + 2 * 255 + 2 characters long: beyond that padding reaches
    // nothing either sum reads.
    const std::string padded = line + std::string(600, '0');
    fuzz::Check(image::LineChecksum(padded) == image::LineChecksum(view),
                "LineChecksum changed by padding with zeros");
    fuzz::Check(image::SRecordChecksum(padded) == image::SRecordChecksum(view),
                "SRecordChecksum changed by padding with zeros");
    fuzz::Check(image::ParseHex6(padded) == image::ParseHex6(view),
                "ParseHex6 changed by padding with zeros");
    return 0;
}
