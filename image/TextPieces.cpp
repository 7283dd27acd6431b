/*
 * Cuts a text by stepping through it one UTF-8 character at a time, with CharacterLength giving
 * the bytes of each step. Text left over after maxPieces pieces is dropped.
 */
#include "image/TextPieces.h"

namespace image {
namespace {

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0u) == 0x80u;
}

// Bytes of the character that begins at index: 1 for ASCII and for any byte that does
// not begin a well-formed sequence.
std::size_t CharacterLength(std::string_view text, std::size_t index) {
    const auto lead = static_cast<unsigned char>(text[index]);
    std::size_t length = 1;
    // 0xC0, 0xC1 and bytes above 0xF4 never begin valid UTF-8, so they keep length 1.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    }
    // Also keeps the loop below from reading past the end of text.
    if (index + length > text.size()) return 1;
    for (std::size_t k = 1; k < length; ++k) {
        if (!IsContinuation(static_cast<unsigned char>(text[index + k]))) return 1;
    }
    return length;
}

}  // namespace

std::vector<std::string> TextPieces(std::string_view text, std::size_t pieceLength,
                                    std::size_t maxPieces) {
    std::vector<std::string> pieces;
    std::size_t at = 0;
    while (at < text.size() && pieces.size() < maxPieces) {
        const std::size_t begin = at;
        for (std::size_t characters = 0; characters < pieceLength && at < text.size();
             ++characters) {
            // With pieceLength 2, the four bytes of "aéb" give "aé" (three bytes) and "b".
            at += CharacterLength(text, at);
        }
        pieces.emplace_back(text.substr(begin, at - begin));
    }
    if (pieces.empty() && maxPieces > 0) pieces.emplace_back();
    return pieces;
}

}  // namespace image
