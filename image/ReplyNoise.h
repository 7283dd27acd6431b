// Line noise in a reply: what a glitching RS-232 line puts in front of a bootloader's
// answer, or among its bytes. Both programs drop it before they judge the reply, by this
// one rule.
#pragma once

#include <cstddef>
#include <string_view>

namespace image {

// A byte that no reply of either bootloader protocol holds: NUL, a control character
// other than carriage return and line feed (DEL included), or a byte of 0x80 and above.
// Replies are printable ASCII lines, so such a byte can only be noise, wherever it stands.
constexpr bool IsLineNoise(unsigned char byte) {
    if (byte == '\r' || byte == '\n') return false;
    return byte < 0x20 || byte >= 0x7F;
}

// A byte dropped before a reply begins: line noise, or a line feed. A device that ends its
// lines with CR LF leaves the LF of one line in front of the next; no reply begins with
// one.
constexpr bool IsBeforeReply(unsigned char byte) {
    return byte == '\n' || IsLineNoise(byte);
}

// How many bytes at the start of text come before a reply (IsBeforeReply).
std::size_t LeadingNoise(std::string_view text);

// text from where its reply begins. Printable text before a reply stays: a reply that
// begins with the wrong text is still a wrong reply.
std::string_view DropLeadingNoise(std::string_view text);

}  // namespace image
