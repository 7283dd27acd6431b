// The bootloaders' answer to "SUM": "SUM" and four hexadecimal digits, the sum of the line
// checksums that the device holds, to be compared with the image's own (Checksums.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace image {

// The sum in a reply line: at least 7 characters that begin with "SUM", the next four
// read as hexadecimal digits (HexDigitValue), kept to 16 bits. Nothing for any other line.
std::optional<uint16_t> ParseSumReply(std::string_view line);

}  // namespace image
