// The conversions as functions: field readers, the window's placing rule and writer, and
// the Intel and Motorola readers on small inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "HexbinTestSupport.h"
#include "hexbin/ConversionWindow.h"
#include "hexbin/ConvertIntel.h"
#include "hexbin/ConvertMotorola.h"
#include "hexbin/HexFields.h"

namespace {

using namespace hexbin;
using namespace hexbin_test;

// A stream over the given bytes, embedded NULs and all.
std::FILE* StreamOf(const std::string& bytes) {
    // tmpfile opens in binary update mode, so CR, LF and NUL reach the converter unchanged, and
    // the file disappears once RunConversion closes the stream.
    std::FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // A stream just written needs a reposition before it may be read; this also puts the converter
    // at byte 0.
    std::rewind(f);
    return f;
}

// A zeroed window that lives as long as the test.
struct Window {
    // Declared before window, because members are initialized in declaration order and window
    // takes its pointer from this vector. The vector must keep its size from then on, or that
    // pointer would dangle.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kWindowSize, 0);
    ConversionWindow window{bytes.data(), 0};
    std::string Filled() const {
        return {reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(window.windowEnd)};
    }
    // An offset equal to kWindowSize leaves nothing to look at and gives true, as it must when a
    // record has filled the window to its top.
    bool ZeroFrom(size_t offset) const {
        for (size_t i = offset; i < bytes.size(); ++i)
            if (bytes[i] != 0) return false;
        return true;
    }
};

// The results are copied out of the window here, so a test can look at them after RunConversion's
// own Window and streams are gone.
struct Converted {
    int32_t windowEnd;
    std::string output;   // window bytes 0 .. windowEnd - 1
    bool zeroAbove;       // every window byte at windowEnd or above is still 0x00
    std::string console;  // what the conversion printed
};

// Takes ConvertIntel or ConvertMotorola, which share one call form: input stream, address text,
// window, console stream. Input and console are both temporary files, so the conversion runs
// without the program around it and its messages can be read back as a string.
template <typename Convert>
Converted RunConversion(Convert convert, const char* addressText, const std::string& input) {
    Window w;
    std::FILE* in = StreamOf(input);
    std::FILE* console = std::tmpfile();
    const int32_t end = convert(in, addressText, w.window, console);
    std::fclose(in);
    std::rewind(console);
    std::string printed;
    // c is an int so that EOF stays distinct from the byte 0xFF; the cast to char comes only after
    // that test.
    for (int c; (c = std::fgetc(console)) != EOF;) printed += static_cast<char>(c);
    std::fclose(console);
    // The end is reported twice, as the return value and in the window, and the two must agree for
    // each input that passes through here.
    EXPECT_EQ(end, w.window.windowEnd);
    // zeroAbove catches a store that went past the end mark, which a look at the output alone
    // would not show.
    return {end, w.Filled(), w.ZeroFrom(static_cast<size_t>(end < 0 ? 0 : end)), printed};
}

// Each text goes through both readers, which differ just in width: four digits against eight.
// Surplus digits are left unread rather than pushing earlier ones out, so 12345 gives 0x1234 in 16
// bits and not 0x2345.
TEST(ParseHex, ReadsLeadingDigitsUpToTheWidth) {
    struct Case {
        std::string text;
        uint16_t value16;
        uint32_t value32;
    };
    // The NUL case is written as two adjoining literals because \02 in one literal would be a
    // single octal escape; the length 3 is passed since a plain C string would end at the NUL.
    const Case cases[] = {
        {"", 0, 0},
        {"7", 7, 7},
        {"f000", 0xF000, 0xF000},
        {"Ab12", 0xAB12, 0xAB12},
        {"12345", 0x1234, 0x12345},         // 16 bits: the first four digits only
        {"123456789", 0x1234, 0x12345678},  // 32 bits: the first eight
        {"FFFFFFFF", 0xFFFF, 0xFFFFFFFF},
        {"12G4", 0x12, 0x12},  // stops at the first non-digit
        {" 12", 0, 0},         // blanks are not skipped
        {"0x10", 0, 0},        // a radix prefix reads as 0
        {"-1", 0, 0},
        {"4\r\n", 4, 4},
        {std::string("1\0"
                     "2",
                     3),
         1, 1},  // a NUL ends the digits like any non-digit
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseHex16(c.text), c.value16) << '"' << c.text << '"';
        EXPECT_EQ(ParseHex32(c.text), c.value32) << '"' << c.text << '"';
    }
}

// Field takes the line, its length, a column and a width. In this line the colon is column 0, the
// count digits are columns 1 and 2 and the offset digits columns 3 to 6, so column 7 is the first
// one past the end.
TEST(ParseHex, FieldIsCutAtTheEndOfTheLine) {
    const char line[] = ":0A1234";
    EXPECT_EQ(Field(line, 7, 3, 4), "1234");
    EXPECT_EQ(Field(line, 7, 5, 4), "34");  // runs off the end: the digits in front
    EXPECT_EQ(Field(line, 7, 7, 2), "");
    EXPECT_EQ(Field(line, 7, 300, 2), "");
    // A cut field keeps its digits at the low end: "34" out of a four-digit field is 0x34, not
    // 0x3400. An empty field reads as 0.
    EXPECT_EQ(ParseHex16(Field(line, 7, 5, 4)), 0x34);
    EXPECT_EQ(ParseHex16(Field(line, 7, 9, 2)), 0);
}

// ParseHexPair must agree with ParseHex16 over a two-character Field, also at the edges. A lone
// digit is not moved up: "A\r" gives 0x0A, not 0xA0.
TEST(ParseHex, DataPairReadsLikeATwoCharacterField) {
    struct Case {
        std::string line;
        size_t column;
        uint8_t value;
    };
    const Case cases[] = {
        {"AB", 0, 0xAB},   {"fF", 0, 0xFF},
        {"x09", 1, 0x09},  {"A\r", 0, 0x0A},  // a non-digit second: the first digit alone
        {"G1", 0, 0x00},                      // a non-digit first: 0
        {"\r\n", 0, 0x00}, {"1A", 1, 0x0A},   // half the pair past the end: the digit in front
        {"1A", 2, 0x00},                      // wholly past the end: 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseHexPair(c.line.data(), c.line.size(), c.column), c.value)
            << '"' << c.line << "\" at " << c.column;
}

// rel is the record's place from the window start, n its data count. With rel outside 0 to
// kWindowSize - 1 nothing changes. Otherwise the end rises to rel + n, held at kWindowSize, if
// that is higher than before: rel 0x200 with 16 bytes lifts 0x100 to 0x210, while rel 0x100 with
// -2 gives 0xFE from 0 but leaves 0x200 alone.
TEST(PlaceRecord, StoresInsideTheWindowAndRaisesTheEndMark) {
    struct Case {
        const char* what;
        int32_t startEnd;  // windowEnd before the record
        int32_t rel;
        int16_t n;
        int32_t endAfter;
        int32_t firstStored;  // window offset of data byte 0 if stored, else -1
        int32_t storedCount;
    };
    const Case cases[] = {
        {"record at 0", 0, 0, 16, 16, 0, 16},
        {"record inside, end raised", 0x100, 0x200, 16, 0x210, 0x200, 16},
        {"lower record does not lower the end", 0x210, 0x100, 16, 0x210, 0x100, 16},
        {"no data still raises the end to rel", 0, 0x100, 0, 0x100, -1, 0},
        {"negative count: end is rel + n", 0, 0x100, -2, 0xFE, -1, 0},
        {"negative count never lowers the end", 0x200, 0x100, -2, 0x200, -1, 0},
        {"below the window: skipped whole", 0, -1, 16, 0, -1, 0},
        {"at the top of the window: skipped whole", 0, kWindowSize, 16, 0, -1, 0},
        {"last byte of the window", 0, kWindowSize - 1, 1, kWindowSize, kWindowSize - 1, 1},
        {"runs over the top: cut there", 0, kWindowSize - 8, 16, kWindowSize, kWindowSize - 8, 8},
        {"largest count at the last byte", 0, kWindowSize - 1, 255, kWindowSize, kWindowSize - 1,
         1},
    };
    // The bytes run from 1 to 255, so none is 0 and each one stored shows up against the zeroed
    // window; 255 is also the largest count in the table.
    const std::string data = Ramp(1, 255);
    for (const auto& c : cases) {
        Window w;
        w.window.windowEnd = c.startEnd;
        PlaceRecord(w.window, c.rel, reinterpret_cast<const uint8_t*>(data.data()), c.n);
        EXPECT_EQ(w.window.windowEnd, c.endAfter) << c.what;
        // The whole window is compared, so a byte stored outside the expected range fails the case
        // even where the end mark is right.
        std::vector<uint8_t> expected(kWindowSize, 0);
        if (c.firstStored >= 0)
            std::memcpy(expected.data() + c.firstStored, data.data(),
                        static_cast<size_t>(c.storedCount));
        EXPECT_TRUE(w.bytes == expected) << c.what;
    }
}

TEST(PlaceRecord, LaterRecordOverwritesEarlierBytes) {
    Window w;
    const std::string first = Ramp(0x10, 8);
    const std::string second = Ramp(0xA0, 4);
    PlaceRecord(w.window, 0, reinterpret_cast<const uint8_t*>(first.data()), 8);
    PlaceRecord(w.window, 2, reinterpret_cast<const uint8_t*>(second.data()), 4);
    // The second record covers offsets 2 to 5 and ends at 6, below the mark of 8, so 0x16 and 0x17
    // from the first record survive.
    EXPECT_EQ(w.Filled(), Bytes({0x10, 0x11, 0xA0, 0xA1, 0xA2, 0xA3, 0x16, 0x17}));
}

TEST(WriteWindow, WritesTheRangeInPiecesAndReportsTheLastByteTaken) {
    Window w;
    for (int32_t i = 0; i < kWindowSize; ++i)
        w.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7);
    // last is inclusive, so these ranges hold 1, 511, 512, 513, 1024, 1025, 5001 and kWindowSize
    // bytes: just under, on and just over multiples of 512, where a piece could be lost or written
    // twice.
    for (int32_t last : {0, 510, 511, 512, 1023, 1024, 5000, kWindowSize - 1}) {
        TempDir dir;
        std::FILE* out = std::fopen((dir / "out.bin").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        // Success returns the index of the last byte, not a count: for last = 0 one byte is
        // written and 0 comes back, so only a negative result can mean failure.
        EXPECT_EQ(WriteWindow(w.window, out, 0, last), last);
        std::fclose(out);
        const std::string expected(reinterpret_cast<const char*>(w.bytes.data()),
                                   static_cast<size_t>(last + 1));
        EXPECT_EQ(ReadFile(dir / "out.bin"), expected) << "last " << last;
    }
}

TEST(WriteWindow, StopsAtAFailedWrite) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (!full) GTEST_SKIP() << "no /dev/full";
    // Must come before the first write on the stream. With a buffer a piece could seem written and
    // fail only later.
    std::setvbuf(full, nullptr, _IONBF, 0);  // every piece goes to the device at once
    Window w;
    EXPECT_LT(WriteWindow(w.window, full, 0, kWindowSize - 1), 0);
    std::fclose(full);
}

// --- Intel -----------------------------------------------------------------------------

struct ConversionCase {
    const char* what;
    const char* addressText;
    std::string input;
    // Its length is the expected windowEnd too, so zeros up to the mark must be spelled out, even
    // where no record stored a byte.
    std::string output;  // window bytes 0 .. windowEnd - 1
};

// The place is segment * 16 + offset - base * 16, and the segment is 0 until a type 02 record sets
// one. Segment 2000 with base 1000 gives 0x20000 - 0x10000 = 0x10000; segment 3000 with offset
// FFF8 and base 0 gives 0x3FFF8, eight bytes below the top at 0x40000.
TEST(ConvertIntel, PlacesDataRecordsRelativeToTheCodeSegment) {
    const std::string eof = IntelEnd();
    const ConversionCase cases[] = {
        {"segment 0000, no type 02: records at their load offsets", "0000",
         IntelRecord(0, 0x0010, Ramp(1, 4)) + IntelRecord(0, 0x0000, Ramp(0x20, 2)) + eof,
         Image(0x14, {{0, Ramp(0x20, 2)}, {0x10, Ramp(1, 4)}})},
        {"lower-case base f000 and type 02 F000: offset 0010 lands at 0x10", "f000",
         IntelSegment(0xF000) + IntelRecord(0, 0x0010, Ramp(5, 3)) + eof,
         Image(0x13, {{0x10, Ramp(5, 3)}})},
        {"base 1000, segment 0800: below the base, passed over", "1000",
         IntelSegment(0x0800) + IntelRecord(0, 0x0000, Ramp(1, 16)) + IntelSegment(0x1000) +
             IntelRecord(0, 0x0004, Ramp(9, 2)) + eof,
         Image(6, {{4, Ramp(9, 2)}})},
        {"segments 1000 then 2000 with base 1000: 2000:0000 at 0x10000", "1000",
         IntelSegment(0x1000) + IntelRecord(0, 0, Ramp(1, 2)) + IntelSegment(0x2000) +
             IntelRecord(0, 0, Ramp(3, 2)) + eof,
         Image(0x10002, {{0, Ramp(1, 2)}, {0x10000, Ramp(3, 2)}})},
        {"segment 4000 above the base: rel 0x40000, passed over", "0000",
         IntelRecord(0, 0, Ramp(1, 1)) + IntelSegment(0x4000) + IntelRecord(0, 0, Ramp(7, 4)) + eof,
         Bytes({1})},
        {"segment 3000, offset FFF8: last 8 bytes of the window, the rest dropped", "0000",
         IntelSegment(0x3000) + IntelRecord(0, 0xFFF8, Ramp(1, 16)) + eof,
         Image(kWindowSize, {{kWindowSize - 8, Ramp(1, 8)}})},
        {"segment FFFF offset FFFF does not wrap at 1 M bytes", "FFFF",
         IntelSegment(0xFFFF) + IntelRecord(0, 0xFFFF, Ramp(1, 1)) + eof,
         Image(0xFFFF + 1, {{0xFFFF, Ramp(1, 1)}})},
        {"only the first four digits of the base count", "10000",
         IntelSegment(0x1000) + IntelRecord(0, 0, Ramp(1, 1)) + eof, Bytes({1})},
        {"lower-case digits in count, offset and data", "0000",
         ":0a00ab00aabbccddeeff0a0b0c0d00\r\n" + eof,
         Image(0xB5,
               {{0xAB, Bytes({0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x0A, 0x0B, 0x0C, 0x0D})}})},
        {"count 0 at 0100: 256 zero bytes", "0000", IntelRecord(0, 0x0100, "") + eof,
         std::string(0x100, '\0')},
        {"a blank before the colon: passed over", "0000",
         std::string(" ") + IntelRecord(0, 0, Ramp(1, 4)) + eof, ""},
        {"records after the end record are not read", "0000",
         IntelRecord(0, 0, Ramp(1, 2)) + eof + IntelRecord(0, 0x10, Ramp(1, 2)), Ramp(1, 2)},
        {"wrong checksum: placed all the same", "0000", ":0200000012340000\r\n" + eof,
         Bytes({0x12, 0x34})},
        {"types 03, 04, 05 passed over; 04 keeps the last 02 segment", "0000",
         IntelSegment(0x0001) + ":04000003000012345A\r\n" + ":020000040001F9\r\n" +
             ":0400000500001234B1\r\n" + IntelRecord(0, 0, Ramp(1, 1)) + eof,
         Image(0x11, {{0x10, Ramp(1, 1)}})},
        {"type 02 byte count is not looked at", "0000",
         ":00000002100000\r\n" + IntelRecord(0, 0, Ramp(1, 1)) + eof,
         Image(0x10001, {{0x10000, Ramp(1, 1)}})},
        {"lines without line end and with bare line feeds", "0000",
         IntelRecord(0, 0, Ramp(1, 2), "\n") + IntelRecord(0, 2, Ramp(3, 2), ""), Ramp(1, 4)},
        {"end of input without end record", "0000", IntelRecord(0, 0, Ramp(1, 3)), Ramp(1, 3)},
        {"empty input", "0000", "", ""},
        {"text that is no record at all", "0000", "hello\n\n\r\n:\n:0\n:0000000\n", ""},
    };
    for (const auto& c : cases) {
        const Converted r = RunConversion(ConvertIntel, c.addressText, c.input);
        EXPECT_EQ(r.windowEnd, static_cast<int32_t>(c.output.size())) << c.what;
        // EXPECT_TRUE on a plain comparison keeps a failure from printing up to 256 K of bytes;
        // what names the case.
        EXPECT_TRUE(r.output == c.output) << c.what;
        EXPECT_TRUE(r.zeroAbove) << c.what;
    }
}

// Where the byte count announces more data than the line holds, the fields are taken at
// their columns while the characters last; past them a pair reads as the digits in front
// of the end (none: 0).
TEST(ConvertIntel, CountBeyondTheLineReadsWhatIsThereAndNothingPastIt) {
    // Data pairs start at column 9. In the first case count 4 takes AA and BB, then the checksum
    // 7F, then CR and LF, which are no digits and read as 0. The end mark follows the announced
    // count, not the digits found.
    const ConversionCase cases[] = {
        {"checksum and line end taken as data, then zeros", "0000", ":04000000AABB7F\r\n",
         Bytes({0xAA, 0xBB, 0x7F, 0x00})},
        {"a half pair at the end of the input reads as its one digit", "0000", ":03000000AB5",
         Bytes({0xAB, 0x05, 0x00})},
        {"count FF reaches past the line buffer: zeros there", "0000", ":FF0000000102\r\n",
         Image(0xFF, {{0, Bytes({1, 2})}})},
        {"short type 02 record: the segment digits in front", "0000",
         ":0000000201\n" + IntelRecord(0, 0, Ramp(1, 1)), Image(0x11, {{0x10, Ramp(1, 1)}})},
        {"record ending right after its type: its one byte reads as 0", "0000", ":01000000",
         Bytes({0})},
    };
    for (const auto& c : cases) {
        const Converted r = RunConversion(ConvertIntel, c.addressText, c.input);
        EXPECT_EQ(r.windowEnd, static_cast<int32_t>(c.output.size())) << c.what;
        EXPECT_TRUE(r.output == c.output) << c.what;
        EXPECT_TRUE(r.zeroAbove) << c.what;
    }
}

TEST(ConvertIntel, LongLineIsReadInPiecesOf255Characters) {
    // 255 characters of noise, then the rest of the same line starts with a record: the
    // second piece is handled as a line of its own.
    const std::string noise(255, 'x');
    // The noise has no colon, so its piece is passed over, and the next piece starts right at the
    // record's colon.
    const std::string input = noise + IntelRecord(0, 0x20, Ramp(1, 4)) + IntelEnd();
    const Converted r = RunConversion(ConvertIntel, "0000", input);
    EXPECT_EQ(r.output, Image(0x24, {{0x20, Ramp(1, 4)}}));

    // A record whose line is longer than 255 characters keeps only what its first piece
    // holds: pair 122 ends at column 254, the last of the piece; pair 123 would start at
    // column 255, which lies in the next piece (and that piece is no record).
    std::string longRecord = ":FF000000";
    // No data byte is 0, so a zero in the output can only be a pair the first piece did not hold.
    for (int i = 0; i < 255; ++i) longRecord += HexByte(static_cast<unsigned>(i + 1));
    longRecord += "00\r\n";
    const Converted l = RunConversion(ConvertIntel, "0000", longRecord + IntelEnd());
    EXPECT_EQ(l.windowEnd, 0xFF);
    EXPECT_EQ(l.output.substr(0, 123), Ramp(1, 123));
    EXPECT_EQ(l.output.substr(123), std::string(0xFF - 123, '\0'));
}

TEST(ConvertIntel, PrintsItsHeaderWithTheSegment) {
    EXPECT_EQ(RunConversion(ConvertIntel, "0000", "").console,
              "INTEL Extended Hex to Binary converter\n"
              "The address not between 0000:0000 and next 256 K bytes will be skip out\n");
    // Three digits become 0F00: the header shows the parsed value as four upper-case digits, not
    // the text as given.
    EXPECT_EQ(RunConversion(ConvertIntel, "f00", "").console,
              "INTEL Extended Hex to Binary converter\n"
              "The address not between 0F00:0000 and next 256 K bytes will be skip out\n");
    EXPECT_EQ(RunConversion(ConvertIntel, "f000", "").console,
              "INTEL Extended Hex to Binary converter\n"
              "The address not between F000:0000 and next 256 K bytes will be skip out\n");
}

// --- Motorola --------------------------------------------------------------------------

TEST(ConvertMotorola, PlacesDataRecordsRelativeToTheStartAddress) {
    const std::string s9 = SRecord(9, 0, "");
    // The place is address - start, read as a signed 32-bit number: 00010000 - FFFF0000 is
    // 0x20000, inside the window, while 80000000 - 0 is negative and lies below it. The data count
    // is the record's count less its address bytes and the checksum, so 3 less for S1, 4 for S2
    // and 5 for S3; S1 with count 01 at 0x100 gets n = -2 and end 0xFE.
    const ConversionCase cases[] = {
        {"start 00000000: S1 at 1000 lands at 0x1000", "00000000",
         SRecord(0, 0, "HDR") + SRecord(1, 0x1000, Ramp(1, 4)) + s9,
         Image(0x1004, {{0x1000, Ramp(1, 4)}})},
        {"start 8000: 008000 at 0, 007FF0 and start + 0x40000 passed over", "8000",
         SRecord(2, 0x007FF0, Ramp(1, 16)) + SRecord(2, 0x008000, Ramp(0x30, 4)) +
             SRecord(2, 0x048000, Ramp(0x50, 4)) + s9,
         Ramp(0x30, 4)},
        {"start FFFF0000: the window runs over the top of the address range", "FFFF0000",
         SRecord(3, 0x00010000, Ramp(1, 2)) + SRecord(3, 0xFFFF0000, Ramp(9, 1)) + s9,
         Image(0x20002, {{0, Ramp(9, 1)}, {0x20000, Ramp(1, 2)}})},
        {"start 0: an S3 address of 2^31 or more is negative, passed over", "0",
         SRecord(3, 0x80000000, Ramp(1, 4)) + SRecord(3, 0xFFFFFFF0, Ramp(1, 4)) +
             SRecord(1, 0, Ramp(7, 1)) + s9,
         Ramp(7, 1)},
        {"S1 count 13, S2 count 14, S3 count 15: 16 data bytes each", "0",
         SRecord(1, 0x00, Ramp(0x00, 16)) + SRecord(2, 0x10, Ramp(0x10, 16)) +
             SRecord(3, 0x20, Ramp(0x20, 16)) + s9,
         Ramp(0, 48)},
        {"S1 count 03 at 0x100: 256 zero bytes", "0", "S1030100FB\n" + s9,
         std::string(0x100, '\0')},
        {"S1 count 01 at 0x100: nothing stored, end 0xFE", "0", "S1010100FD\n" + s9,
         std::string(0xFE, '\0')},
        {"leading blanks read; a tab or a lower-case s passed over", "0",
         "   " + SRecord(1, 0, Ramp(1, 2)) + "\t" + SRecord(1, 2, Ramp(3, 2)) + "s1050004AABB99\n" +
             s9,
         Ramp(1, 2)},
        {"S0 and S5 passed over; nothing after S9 read", "0",
         SRecord(0, 0, "x") + SRecord(1, 0, Ramp(1, 1)) + "S5030001FB\n" + s9 +
             SRecord(1, 1, Ramp(2, 1)),
         Ramp(1, 1)},
        {"S8 ends the conversion", "0", SRecord(8, 0, "") + SRecord(1, 0, Ramp(1, 1)), ""},
        {"S7 ends the conversion", "0", SRecord(7, 0, "") + SRecord(1, 0, Ramp(1, 1)), ""},
        {"S4 and S6 passed over", "0", "S4030000FC\nS6030000FC\n" + SRecord(1, 0, Ramp(1, 1)),
         Ramp(1, 1)},
        {"wrong checksum: placed all the same", "0", "S10500001234FF\n", Bytes({0x12, 0x34})},
        {"only the first eight digits of the start count", "000010000",
         SRecord(3, 0x00001000, Ramp(1, 1)), Ramp(1, 1)},
        {"blank lines and lines of blanks only", "0", "\n     \n  \r\n" + SRecord(1, 0, Ramp(1, 1)),
         Ramp(1, 1)},
        {"lower-case digits", "0", "S1050000aabb00\n", Bytes({0xAA, 0xBB})},
    };
    for (const auto& c : cases) {
        const Converted r = RunConversion(ConvertMotorola, c.addressText, c.input);
        EXPECT_EQ(r.windowEnd, static_cast<int32_t>(c.output.size())) << c.what;
        EXPECT_TRUE(r.output == c.output) << c.what;
        EXPECT_TRUE(r.zeroAbove) << c.what;
    }
}

TEST(ConvertMotorola, CountBeyondTheLineReadsWhatIsThereAndNothingPastIt) {
    // The S3 line stops after four of its eight address digits, and they read as 1. Its n is 0xFF
    // - 5 = 0xFA, so the end is 1 + 0xFA = 0xFB with nothing but zeros below it.
    const ConversionCase cases[] = {
        {"checksum and line end taken as data, then zeros", "0", "S1070000AABB99\n",
         Bytes({0xAA, 0xBB, 0x99, 0x00})},
        {"S3 line cut inside its address: the address digits in front", "0", "S3FF0001",
         Image(0xFB, {})},  // address 0x0001, n = 0xFF - 5
        {"S1 with no count at all: count 0, n -3, nothing raised", "0", "S1\n", ""},
        {"count FF past the line buffer: zeros there", "0", "   S1FF0000EE",
         Image(0xFC, {{0, Bytes({0xEE})}})},
    };
    for (const auto& c : cases) {
        const Converted r = RunConversion(ConvertMotorola, c.addressText, c.input);
        EXPECT_EQ(r.windowEnd, static_cast<int32_t>(c.output.size())) << c.what;
        EXPECT_TRUE(r.output == c.output) << c.what;
        EXPECT_TRUE(r.zeroAbove) << c.what;
    }
}

TEST(ConvertMotorola, PrintsItsHeaderWithTheStartAddress) {
    EXPECT_EQ(RunConversion(ConvertMotorola, "00000000", "").console,
              "MOTOROLA S1,S2,S3 Hex to Binary converter\n"
              "The address not between 00000000 and next 256 K bytes will be skip out\n");
    // The start address is shown as eight upper-case digits, filled with zeros on the left.
    EXPECT_EQ(RunConversion(ConvertMotorola, "8000", "").console,
              "MOTOROLA S1,S2,S3 Hex to Binary converter\n"
              "The address not between 00008000 and next 256 K bytes will be skip out\n");
    EXPECT_EQ(RunConversion(ConvertMotorola, "ffff0000", "").console,
              "MOTOROLA S1,S2,S3 Hex to Binary converter\n"
              "The address not between FFFF0000 and next 256 K bytes will be skip out\n");
}

}  // namespace
