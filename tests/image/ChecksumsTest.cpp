/*
 * Checks the digit, address and checksum helpers against tables of literal records with sums
 * worked out by hand. Intel lines are summed as 16-bit words with the high byte first, S2 lines
 * byte by byte, and both sums start after the address. Malformed input is part of the contract:
 * characters that are not digits have defined values, and missing ones read as zeros.
 */
#include "image/Checksums.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using image::HexDigitValue;
using image::LineChecksum;
using image::ParseHex6;
using image::SRecordChecksum;

TEST(HexDigitValue, DigitsOfBothCasesAndEverythingElse) {
    struct Case { char c; int value; };
    // The value 35 marks whatever is not a hexadecimal digit; it lies outside 0 to 15, so it
    // cannot be mistaken for one.
    const Case cases[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'a', 10}, {'f', 15},
                          {'G', 35}, {'g', 35}, {' ', 35}, {'\r', 35}, {'\0', 35}, {':', 35}};
    for (const auto& c : cases) EXPECT_EQ(HexDigitValue(c.c), c.value) << "char " << int(c.c);
}

TEST(ParseHex6, ReadsSixCharactersNonDigitsByTheirCode) {
    struct Case { std::string text; uint32_t value; };
    // Characters fill the number from its high end, so "12" gives 0x120000 and not 0x12. The G
    // stands at the place worth 16 and adds 0x47 * 16 = 0x470.
    const Case cases[] = {
        {"00C000", 0xC000},
        {"013fff", 0x13FFF},
        {"01BFFF77", 0x01BFFF},   // only the first six count
        {"0000G0", 0x47u * 16},   // 'G' enters with its character code
        {"12", 0x120000},         // short text: missing characters count 0
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseHex6(c.text), c.value) << c.text;
}

TEST(LineChecksum, SumsDataBytesAsBigEndianWords) {
    struct Case { const char* what; std::string line; uint16_t sum; };
    // In the odd case the bytes 00 01 02 are completed by the checksum 03: 0x0001 + 0x0203 = 516.
    const Case cases[] = {
        {"four bytes 00 01 00 02 give 1 + 2", ":0400000000010002F9", 3},
        {"two bytes 01 00: first byte high", ":020000000100FD", 256},
        {"odd count: last word takes the checksum byte", ":03000000000102" "03", 516},
        {"no data bytes", ":00000001FF", 0},
        {"lower-case digits", ":02000000ab00", 0xAB00},
        {"wraps modulo 65536", ":04000000FFFFFFFF00", 0xFFFE},
        // count says 4 bytes, line holds one: the rest reads as zeros, nothing past the end
        {"short line", ":0400000012", 0x1200},
        {"empty line", "", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(LineChecksum(c.line), c.sum) << c.what;
}

TEST(LineChecksum, RecordsLongerThan126BytesAreSummedWhole) {
    // 200 data bytes of 01: 100 words of 0x0101.
    std::string line = ":C8000000" + std::string(400, '0');
    // Data starts at index 9, after the colon, count, address and type; the extra 1 picks the low
    // digit of byte i.
    for (std::size_t i = 0; i < 200; ++i) line[9 + 2 * i + 1] = '1';
    line += "00";
    EXPECT_EQ(LineChecksum(line), (100 * 0x0101) & 0xFFFF);
}

TEST(SRecordChecksum, SumsDataBytesOnly) {
    struct Case { const char* what; std::string line; uint16_t sum; };
    // The count also covers three address bytes and the checksum, so 06 leaves two data bytes: 1 +
    // 2 = 3.
    const Case cases[] = {
        {"count 06 with data 01 02", "S2060100000102F3", 3},
        {"count 05: one data byte", "S205010000FFFA", 0xFF},
        {"count 04: no data", "S2040100007A", 0},
        {"count below 5 gives 0", "S2030100", 0},
        {"short line reads zeros past its end", "S20A010000AB", 0xAB},
    };
    for (const auto& c : cases) EXPECT_EQ(SRecordChecksum(c.line), c.sum) << c.what;
}

TEST(SRecordChecksum, CountsAbove131AreSummedWhole) {
    // count 0xFF: 3 address bytes, 251 data bytes, 1 checksum byte.
    std::string line = "S2FF000000";
    for (int i = 0; i < 251; ++i) line += "01";
    line += "00";
    EXPECT_EQ(SRecordChecksum(line), 251);
}

TEST(ImageSum, WrapsAfterEachAddition) {
    uint16_t sum = 0xFFF0;
    sum = image::AddToImageSum(sum, 0x20);
    EXPECT_EQ(sum, 0x10);
}

}  // namespace
