// The device's answer to "SUM" and the prefix test that judges every reply line, as both
// programs read them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "image/StartsWith.h"
#include "image/SumReply.h"

namespace image {
namespace {

TEST(SumReply, SumAndFourHexadecimalDigitsAnywhereOnceNoiseIsDropped) {
    struct Case {
        std::string line;
        std::optional<uint16_t> sum;
    };
    const Case cases[] = {
        {"SUM1A2B", 0x1A2B},
        {"SUM1a2b", 0x1A2B},           // a bootloader that writes small letters
        {"SUM00FF\r", 0x00FF},         // the carriage return that ends the line
        {"SUMBEEF and more", 0xBEEF},  // what follows the four digits is not read
        {"SUM1A2", std::nullopt},      // cut short: a sum of three digits is no sum
        {"ST4_0003", std::nullopt},    // the acknowledgement of a line
        {"SU", std::nullopt},
        {"", std::nullopt},
        // What a glitch or a line end's remnant puts before the reply does not hide it.
        {" SUM1A2B", 0x1A2B},
        {"\nSUM1A2B\r", 0x1A2B},
        {"xSUMBEEF", 0xBEEF},
        {std::string("SU\0M\xFF"
                     "12\x7F"
                     "34",
                     10),
         0x1234},                // noise inside the reply
        {"SUMSUM0042", 0x0042},  // the first "SUM" is followed by no digits
        // Four characters that are not all hexadecimal digits make no sum: read as
        // digits they could match the image's sum by chance.
        {"SUM12G4", std::nullopt},
        {"SUM 123", std::nullopt},
        {"SUM-001", std::nullopt},
        {"ST?", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseSumReply(c.line), c.sum) << c.line;
    }
}

TEST(StartsWith, ComparesOnlyThePrefixsLength) {
    EXPECT_TRUE(StartsWith("ST3", "ST"));
    EXPECT_TRUE(StartsWith("(ACK", "(ACK"));
    EXPECT_TRUE(StartsWith("anything", ""));
    EXPECT_FALSE(StartsWith("S", "ST"));  // shorter than the prefix
    EXPECT_FALSE(StartsWith("st3", "ST"));
    EXPECT_FALSE(StartsWith(std::string("S\0T", 3), "ST"));
}

}  // namespace
}  // namespace image
