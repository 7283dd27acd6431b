/*
 * Decodes S-record lines into window offsets in one pass. The digit after the S settles how many
 * address bytes follow, and the data column and data length are derived from that. Each record
 * carries its own address, so only the window passes from one line to the next.
 */
#include "hexbin/ConvertMotorola.h"

#include "hexbin/HexFields.h"
#include "hexbin/LineReader.h"

namespace hexbin {

int32_t ConvertMotorola(std::FILE* input, const char* addressText, ConversionWindow& window,
                        std::FILE* console) {
    const uint32_t startAddress = ParseHex32(addressText);
    std::fputs("MOTOROLA S1,S2,S3 Hex to Binary converter\n", console);
    std::fprintf(console, "The address not between %08lX and next 256 K bytes will be skip out\n",
                 static_cast<unsigned long>(startAddress));

    window.windowEnd = 0;
    LineReader reader(input);
    LineReader::LineBuffer line;
    uint8_t data[256];

    while (const size_t length = reader.ReadLine(line)) {
        // Only spaces are skipped before the record; a tab is not.
        size_t p = 0;
        while (p < length && line[p] == ' ') ++p;
        if (p + 1 >= length || line[p] != 'S') continue;

        const char type = line[p + 1];
        if (type == '7' || type == '8' || type == '9') break;
        if (type != '1' && type != '2' && type != '3') continue;

        // S1 carries 2 address bytes, S2 3 and S3 4; the count also covers the checksum.
        const size_t addressBytes = static_cast<size_t>(type - '1') + 2;
        const size_t dataColumn = p + 4 + 2 * addressBytes;
        const uint16_t count = ParseHex16(Field(line, length, p + 2, 2));
        // An S1 record with count 13 (hex) holds 19 - 2 - 1 = 16 data bytes. A count too small for
        // address and checksum makes n negative, so it has to stay signed for the loop to run zero
        // times.
        const int16_t n = static_cast<int16_t>(count - static_cast<int>(addressBytes) - 1);
        const uint32_t address = ParseHex32(Field(line, length, p + 4, 2 * addressBytes));
        // The unsigned difference wraps, so an address below the start turns negative: 0x100 -
        // 0x200 gives -256, which PlaceRecord skips.
        const int32_t rel = static_cast<int32_t>(address - startAddress);
        for (int16_t j = 0; j < n; ++j)
            data[j] = ParseHexPair(line, length, dataColumn + 2 * static_cast<size_t>(j));
        PlaceRecord(window, rel, data, n);
    }
    return window.windowEnd;
}

}  // namespace hexbin
