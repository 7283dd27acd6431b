#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/TextPieces.h"

namespace {

using image::TextPieces;
using Pieces = std::vector<std::string>;

// Bytes that are no well-formed character are counted one each and kept, so nothing of a
// path in a foreign or broken encoding is lost from the log.
TEST(TextPieces, CountsCharactersAndKeepsStrayBytes) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t length;
        std::size_t maxPieces;
        Pieces pieces;
    };
    const Case cases[] = {
        {"empty text: one empty piece", "", 3, 3, {""}},
        {"ASCII", "abcdefg", 3, 3, {"abc", "def", "g"}},
        {"only the first pieces", "abcdefghij", 3, 2, {"abc", "def"}},
        {"three-byte characters", "固件逆变器", 2, 3, {"固件", "逆变", "器"}},
        {"mixed widths",
         "a\xC3\xA9\xF0\x9F\x98\x80"
         "b",
         2,
         3,
         {"a\xC3\xA9",
          "\xF0\x9F\x98\x80"
          "b"}},
        {"a stray continuation byte",
         "a\x80"
         "bc",
         2,
         3,
         {"a\x80", "bc"}},
        {"a Latin-1 byte", "caf\xE9s", 4, 3, {"caf\xE9", "s"}},
        {"a character cut at the end", "ab\xE5\x9B", 3, 3, {"ab\xE5", "\x9B"}},
        {"a lead byte followed by ASCII",
         "\xE5"
         "abc",
         2,
         3,
         {"\xE5"
          "a",
          "bc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TextPieces(c.text, c.length, c.maxPieces), c.pieces);
    }
}

}  // namespace
