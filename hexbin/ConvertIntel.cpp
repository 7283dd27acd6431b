/*
 * Turns Intel hex lines into bytes at window offsets. The record type steers each line: 02 sets
 * the segment that later data records add to their offset, 00 is decoded and handed to
 * PlaceRecord, and 01 ends the loop. A segment holds until the next 02 record, so lines have to be
 * taken in file order.
 */
#include "hexbin/ConvertIntel.h"

#include "hexbin/HexFields.h"
#include "hexbin/LineReader.h"

namespace hexbin {
namespace {

// Columns of a record, counted from 0 at the colon.
constexpr size_t kCountColumn = 1;
constexpr size_t kOffsetColumn = 3;
constexpr size_t kTypeColumn = 7;
constexpr size_t kDataColumn = 9;

bool TypeIs(const char* line, size_t length, char high, char low) {
    // A line too short to hold both characters of the type matches no type.
    return length > kTypeColumn + 1 && line[kTypeColumn] == high && line[kTypeColumn + 1] == low;
}

}  // namespace

int32_t ConvertIntel(std::FILE* input, const char* addressText, ConversionWindow& window,
                     std::FILE* console) {
    const uint16_t segmentBase = ParseHex16(addressText);
    std::fputs("INTEL Extended Hex to Binary converter\n", console);
    std::fprintf(console,
                 "The address not between %04hX:0000 and next 256 K bytes will be skip out\n",
                 static_cast<unsigned short>(segmentBase));

    window.windowEnd = 0;
    uint16_t extendedSegment = 0;
    LineReader reader(input);
    LineReader::LineBuffer line;
    uint8_t data[256];

    while (const size_t length = reader.ReadLine(line)) {
        if (line[0] != ':') continue;
        if (TypeIs(line, length, '0', '1')) break;
        if (TypeIs(line, length, '0', '2')) {
            extendedSegment = ParseHex16(Field(line, length, kDataColumn, 4));
            continue;
        }
        if (!TypeIs(line, length, '0', '0')) continue;

        const uint16_t n = ParseHex16(Field(line, length, kCountColumn, 2));
        const uint32_t offset = ParseHex32(Field(line, length, kOffsetColumn, 4));
        // Both segments count units of 16 bytes: with base 1000, an 02 record of 1234 and offset
        // 0010, rel is 0x12340 - 0x10000 + 0x10 = 0x2350. A record below the base comes out
        // negative, and PlaceRecord skips it.
        const int32_t rel = static_cast<int32_t>(extendedSegment) * 16 -
                            static_cast<int32_t>(segmentBase) * 16 + static_cast<int32_t>(offset);
        // Two digits give n at most 255, so data has room; digits missing from a short line read
        // as 0.
        for (uint16_t i = 0; i < n; ++i)
            data[i] = ParseHexPair(line, length, kDataColumn + 2 * static_cast<size_t>(i));
        PlaceRecord(window, rel, data, static_cast<int16_t>(n));
    }
    return window.windowEnd;
}

}  // namespace hexbin
