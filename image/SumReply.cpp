/*
 * Finds the sum in two passes: the reply is copied without its noise, then each "SUM" in the copy
 * is tried until four hexadecimal digits follow one.
 */
#include "image/SumReply.h"

#include <cctype>
#include <string>

#include "image/Checksums.h"
#include "image/ReplyNoise.h"

namespace image {

std::optional<uint16_t> ParseSumReply(std::string_view reply) {
    std::string text;
    text.reserve(reply.size());
    for (const char c : reply) {
        if (!IsLineNoise(static_cast<unsigned char>(c))) text.push_back(c);
    }
    constexpr std::size_t kDigits = 4;
    for (std::size_t at = text.find("SUM"); at != std::string::npos;
         at = text.find("SUM", at + 1)) {
        const std::string_view digits = std::string_view(text).substr(at + 3, kDigits);
        // A later match would have even fewer characters after it, so the search ends here.
        if (digits.size() < kDigits) break;
        bool allHex = true;
        for (const char c : digits) allHex = allHex && std::isxdigit(static_cast<unsigned char>(c));
        if (!allHex) continue;
        uint32_t value = 0;
        // "SUM01F4" goes through 0, 1 and 31 to 500.
        for (const char c : digits) value = value * 16 + HexDigitValue(c);
        return static_cast<uint16_t>(value & 0xFFFFu);
    }
    return std::nullopt;
}

}  // namespace image
