#include "kestrune/bootloader/IdentifyReply.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "image/Checksums.h"
#include "image/ReplyNoise.h"
#include "image/StartsWith.h"
#include "image/SumReply.h"
#include "kestrune/bootloader/Protocol.h"

namespace kestrune {
namespace {

using namespace protocol;

using image::StartsWith;

// The decimal number at the start of text, read as the bootloader writes it: optional
// blanks and sign, then digits; 0 when there is no digit.
int DecimalAt(const char* text) {
    const long value = std::strtol(text, nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

bool IsHexDigit(char c) {
    return image::HexDigitValue(c) < 16;
}

}  // namespace

HandshakeResult ParseIdentifyReply(const char* reply, Notation notation) {
    HandshakeResult result;
    const std::size_t length = std::strlen(reply);
    if (length < 2) return result;
    result.state = DecimalAt(reply + 2);
    if (notation == Notation::Decimal) {
        if (length >= 4) result.resumeLine = DecimalAt(reply + 4);
    } else if (length >= 8 && std::all_of(reply + 4, reply + 8, IsHexDigit)) {
        // A reply without a resume field ("ST1") resumes nowhere: reading the cleared
        // characters after it as digits would skip the whole image.
        int value = 0;
        for (int i = 4; i < 8; ++i) value = value * 16 + image::HexDigitValue(reply[i]);
        result.resumeLine = value;
    }
    return result;
}

IdentifyReading ReadIdentifyReply(const char* reply, std::size_t length, Notation notation) {
    if (length > 0 && StartsWith(reply, kStatePrefix)) {
        return {IdentifyReading::Identified, ParseIdentifyReply(reply, notation)};
    }
    if (notation == Notation::Decimal && StartsWith(reply, kGreeting)) {
        // The greeting comes first; the identification reply follows unasked. When both
        // arrived together, the reply is the line after the greeting (line noise before
        // it dropped, as before any reply).
        const std::string_view line(reply, length);
        for (std::size_t cr = line.find('\r'); cr != std::string_view::npos;
             cr = line.find('\r', cr + 1)) {
            const std::string_view next = image::DropLeadingNoise(line.substr(cr + 1));
            if (next.substr(0, 2) == kStatePrefix) {
                return {IdentifyReading::Identified, ParseIdentifyReply(next.data(), notation)};
            }
        }
        return {IdentifyReading::Greeting, {}};
    }
    return {};
}

std::optional<uint16_t> ParseSumReply(const char* reply, std::size_t length) {
    return image::ParseSumReply({reply, length});
}

}  // namespace kestrune
