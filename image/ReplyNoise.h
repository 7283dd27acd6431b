// Line noise before a reply: what a glitching RS-232 line puts in front of a bootloader's
// answer. Both programs drop it from a reply's start before they judge the reply, by
// this one rule.
#pragma once

#include <cstddef>
#include <string_view>

namespace image {

// A byte that no reply of either bootloader protocol holds: NUL, a control character
// other than carriage return and line feed (DEL included), or a byte of 0x80 and above.
// Replies are printable ASCII lines, so such a byte can only be noise.
constexpr bool IsLineNoise(unsigned char byte) {
    if (byte == '\r' || byte == '\n') return false;
    return byte < 0x20 || byte >= 0x7F;
}

// How many bytes at the start of text are line noise.
std::size_t LeadingNoise(std::string_view text);

// text without the line noise at its start. Printable text before a reply stays: a
// reply that begins with the wrong text is still a wrong reply.
std::string_view DropLeadingNoise(std::string_view text);

}  // namespace image
