// The bootloaders' answer to "SUM": "SUM" and four hexadecimal digits, the sum of the line
// checksums that the device holds, to be compared with the image's own (Checksums.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace image {

// The sum in a reply: "SUM" followed by four hexadecimal digits, found anywhere in the
// reply once its line noise (ReplyNoise.h) is dropped, kept to 16 bits. A line end's
// remnant or a stray printable byte before it does not hide it; four characters that
// are not all hexadecimal digits make no sum (a guess could match by chance). Nothing
// for a reply without one.
std::optional<uint16_t> ParseSumReply(std::string_view reply);

// What the device's answers to "SUM" came to over all the attempts of a check.
enum class SumVerdict {
    Passed,  // it answered with the image's sum
    NoSum,   // it answered, but never with a sum: nothing was compared
    Failed,  // it answered with another sum, or not at all
};
// The verdict once the attempts are over without a match: answered tells whether any
// reply came, sawSum whether one held a sum.
constexpr SumVerdict SumVerdictWithoutMatch(bool answered, bool sawSum) {
    return answered && !sawSum ? SumVerdict::NoSum : SumVerdict::Failed;
}

}  // namespace image
