#include "image/SumReply.h"

#include "image/Checksums.h"
#include "image/StartsWith.h"

namespace image {

std::optional<uint16_t> ParseSumReply(std::string_view line) {
    if (line.size() < 7 || !StartsWith(line, "SUM")) return std::nullopt;
    uint32_t value = 0;
    for (std::size_t i = 3; i < 7; ++i) value = value * 16 + HexDigitValue(line[i]);
    return static_cast<uint16_t>(value & 0xFFFFu);
}

}  // namespace image
