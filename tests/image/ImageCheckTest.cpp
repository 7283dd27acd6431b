/*
 * Checks the damage check for Intel HEX and S-record images, first on texts in memory and then on
 * files. Tables pair a text either with the records it should yield or with the line and wording
 * of its first damage. Sound texts also go through the line reader, so that the check and the
 * reader cannot drift apart on blanks, line ends or the end-of-file mark. The file tests add what
 * only files bring: reading in pieces, overlong lines, and paths that cannot be read or never end.
 * There an empty result means that no damage was reported, not that the image is sound.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "image/ImageCheck.h"
#include "image/ImageLines.h"
#include "tests/support/Portable.h"

namespace {

using image::CheckImageFile;
using image::CheckImageText;
using image::ImageDamage;
using image::RecordFormat;

constexpr RecordFormat kIntel = RecordFormat::IntelHex;
constexpr RecordFormat kSRecord = RecordFormat::SRecord;

// Sound records of both formats.
const std::string kData = ":10010000214601360121470136007EFE09D2190140";
const std::string kAddress = ":020000040001F9";
// The checksum makes all bytes of the record add up to 0 modulo 256: 02 + 7F + FE + 00 + 12 + 34 =
// 0x1C5, and 0xC5 + 0x3B = 0x100. Editing a digit here means working out the last byte again.
const std::string kVerify = ":027FFE0012343B";
const std::string kEnd = ":00000001FF";
const std::string kS0 = "S00600004844521B";
// An S-record's checksum is the complement of the low byte of the sum: 08 + 01 + 01 + 02 + 03 + 04
// = 0x13, which gives EC. The count 08 covers three address bytes, four data bytes and the
// checksum.
const std::string kS2 = "S20801000001020304EC";
const std::string kS2Verify = "S20501BFFF55E6";
const std::string kS8 = "S804000000FB";

// A small DSP-like image with the given line end.
std::string IntelText(const std::string& end = "\r\n") {
    return kAddress + end + kData + end + kVerify + end + kEnd + end;
}

std::string SRecordText(const std::string& end = "\r\n") {
    return kS0 + end + kS2 + end + kS2Verify + end + kS8 + end;
}

// The records that the jobs' reader gives for text held in a file.
std::vector<std::string> RecordsRead(const std::string& text) {
    const testsupport::TempFolder folder("imgrec");
    // The bracketed texts returned here and after a failed read can never equal a record, so
    // trouble with the file shows up as a failed comparison. A file that does not open gives an
    // empty list, which no case expects either.
    if (folder.Path().empty()) return {"<no temporary folder>"};
    const std::string path = folder.Path() + "/image";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the reader opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    std::vector<std::string> records;
    image::ImageLines reader;
    std::string record;
    if (reader.Open(path)) {
        while (reader.Next(record)) records.push_back(record);
        if (reader.Failed()) records.push_back("<read failed>");
    }
    return records;
}

// The check and the jobs' reader agree: what the check passes goes out as its records
// alone, numbered without gaps, and nothing after the end-of-file mark goes out at all.
TEST(ImageCheck, WhatRealFilesCarryIsNotDamageAndOnlyTheRecordsAreRead) {
    using Records = std::vector<std::string>;
    struct Case {
        const char* what;
        RecordFormat format;
        std::string text;
        Records records;  // what the reader gives, in order
    };
    const Records intel = {kAddress, kData, kVerify, kEnd};
    const Records sRecords = {kS0, kS2, kS2Verify, kS8};
    // The expected records show what the reader strips and what it keeps: blanks, tabs and
    // carriage returns at a line's end go, as do blank lines, but lower-case digits stay as
    // written. No expected list is empty.
    const Case cases[] = {
        {"Intel, CR LF", kIntel, IntelText(), intel},
        {"Intel, LF", kIntel, IntelText("\n"), intel},
        {"Intel, no line end after the end record", kIntel, kData + "\n" + kEnd, {kData, kEnd}},
        {"Intel, blank lines inside and after", kIntel,
         kAddress + "\r\n\r\n" + kData + "\n \t\n" + kEnd + "\r\n\r\n\n", {kAddress, kData, kEnd}},
        {"Intel, blanks and tabs at line ends", kIntel, kData + "  \t\r\n" + kEnd + " \r\n",
         {kData, kEnd}},
        {"Intel, a carriage return among the blanks at a line's end", kIntel,
         kData + " \r \n" + kEnd + "\r\r\n", {kData, kEnd}},
        {"Intel, lower-case digits", kIntel, ":02002000abcd66\n" + kEnd + "\n",
         {":02002000abcd66", kEnd}},
        {"Intel, DOS end-of-file mark on a line of its own", kIntel, IntelText() + "\x1A", intel},
        {"Intel, end-of-file mark right after the end record", kIntel,
         kData + "\r\n" + kEnd + "\x1A", {kData, kEnd}},
        {"Intel, whatever follows the end-of-file mark", kIntel,
         IntelText() + "\x1A" + "garbage\x01\x02\nmore", intel},
        {"Intel, an older file's records after the end-of-file mark", kIntel,
         IntelText() + "\x1A\r\n" + kData + "\r\n" + kEnd + "\r\n", intel},
        {"Intel, record types the jobs do not use", kIntel,
         ":0400000300001234B3\n:0400000500001234B1\n:0100100601E8\n" + kEnd + "\n",
         {":0400000300001234B3", ":0400000500001234B1", ":0100100601E8", kEnd}},
        {"S-records S0 S2 S8, CR LF", kSRecord, SRecordText(), sRecords},
        {"S-records with blanks and the end-of-file mark", kSRecord,
         "\n" + kS0 + " \n" + kS2 + "\r\n\n" + kS8 + "\r\n\x1A", {kS0, kS2, kS8}},
        {"S1 with S9, S3 with S7, an S5 count", kSRecord,
         "S10510000102E7\nS5030003F9\nS9030000FC\n", {"S10510000102E7", "S5030003F9", "S9030000FC"}},
        {"S3 with S7", kSRecord, "S307000100000908E6\nS70500000000FA",
         {"S307000100000908E6", "S70500000000FA"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<ImageDamage> damage = CheckImageText(c.text, c.format);
        // The message reads through damage only when the expectation fails, and then it holds a
        // value, so the dereference never meets an empty optional.
        EXPECT_FALSE(damage.has_value()) << "line " << damage->line << ": " << damage->what;
        // The reader is not told the format, so the same reading must serve both kinds of records.
        EXPECT_EQ(RecordsRead(c.text), c.records);
    }
}

TEST(ImageCheck, DamageIsFoundWithItsLineAndWhatIsWrong) {
    struct Case {
        const char* what;
        RecordFormat format;
        std::string text;
        uint32_t line;
        std::string said;
    };
    // Lines and columns count from 1. The expected lengths follow from the count: an Intel record
    // has 11 + 2 * count characters, so count 10 (16 bytes) needs 43, and an S-record has 4 + 2 *
    // count, so count 08 needs 20. A file cut short is reported at its last line, even if that
    // line is blank. The literal with byte 0x07 is split because a hexadecimal escape would take
    // in the digits after it, and the NUL is added as a string of its own because it would end a
    // literal.
    const Case cases[] = {
        {"a bad record checksum", kIntel,
         kAddress + "\n:10010000214601360121470136007EFE09D2190141\n" + kEnd, 2,
         "record checksum is 41, should be 40"},
        {"a data byte changed, its checksum not", kIntel,
         kAddress + "\n" + kData + "\n:027FFE0012353B\n" + kEnd, 3,
         "record checksum is 3B, should be 3A"},
        {"a character that is not a digit", kIntel,
         ":10010000214601360121G70136007EFE09D2190140\n" + kEnd, 1,
         "\"G\" at column 22 is not a hexadecimal digit"},
        {"a control byte inside a record", kIntel,
         kAddress +
             "\n:020000\x07"
             "040001F9\n" +
             kEnd,
         2, "byte 0x07 at column 8 is not a hexadecimal digit"},
        {"a blank inside a record", kIntel, ":02000004 0001F9\n" + kEnd, 1,
         "a blank at column 10 is not a hexadecimal digit"},
        {"a record one byte short of its count", kIntel,
         ":10010000214601360121470136007EFE09D21940\n" + kEnd, 1,
         "the record has 41 characters, its count 10 needs 43"},
        {"a record one byte longer than its count", kIntel, ":020000040001AAF9\n" + kEnd, 1,
         "the record has 17 characters, its count 02 needs 15"},
        {"an odd number of digits", kIntel, ":00000001FFF\n", 1,
         "the record has 12 characters, its count 00 needs 11"},
        {"a download cut inside a record", kIntel, kAddress + "\r\n" + kData + "\r\n:1001100021", 3,
         "the record has 11 characters, its count 10 needs 43"},
        {"a download cut after a whole record", kIntel, kAddress + "\r\n" + kData + "\r\n", 2,
         "no end record (type 01) follows: the file is cut short"},
        {"only blank lines", kIntel, "\r\n \r\n\r\n", 3,
         "no end record (type 01) follows: the file is cut short"},
        {"a record cut to its count", kIntel, ":1\n" + kEnd, 1, "too short for a record"},
        {"the end-of-file mark before the end record", kIntel, kData + "\r\n\x1A", 2,
         "end-of-file mark (0x1A) at column 1 before the end record: the file is cut short"},
        {"records after the end record", kIntel, kData + "\n" + kEnd + "\n\n" + kData + "\n", 4,
         "text after the end record"},
        {"a line that is not a record", kIntel, kData + "\nhello\n" + kEnd, 2,
         "not an Intel HEX record (no \":\" at its start)"},
        {"a blank before the colon", kIntel, " " + kData + "\n" + kEnd, 1,
         "not an Intel HEX record (no \":\" at its start)"},
        {"S-records given as an Intel image", kIntel, SRecordText(), 1,
         "not an Intel HEX record (no \":\" at its start)"},
        {"an Intel image given as S-records", kSRecord, IntelText(), 1,
         "not an S-record (no \"S\" and a digit at its start)"},
        {"an S2 record with a bad checksum", kSRecord, kS0 + "\nS20801000001020304ED\n" + kS8, 2,
         "record checksum is ED, should be EC"},
        {"an S-record one byte short", kSRecord, kS0 + "\nS208010000010203EC\n" + kS8, 2,
         "the record has 18 characters, its count 08 needs 20"},
        {"an S2 count too small for its address", kSRecord, "S2030100FB\n" + kS8, 1,
         "count 03 is too small for an S2 record"},
        {"an S-record type that is not a digit", kSRecord, "SX0600004844521B\n" + kS8, 1,
         "not an S-record (no \"S\" and a digit at its start)"},
        {"lower-case s", kSRecord, "s804000000FB\n", 1,
         "not an S-record (no \"S\" and a digit at its start)"},
        {"a NUL byte in an S-record", kSRecord,
         kS0 + "\nS208010000" + std::string(1, '\0') + "1020304EC\n" + kS8, 2,
         "byte 0x00 at column 11 is not a hexadecimal digit"},
        {"an S-record image cut short", kSRecord, kS0 + "\n" + kS2 + "\n", 2,
         "no end record (S7, S8 or S9) follows: the file is cut short"},
        {"an S-record image cut inside a record", kSRecord, kS0 + "\nS2080100", 2,
         "the record has 8 characters, its count 08 needs 20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<ImageDamage> damage = CheckImageText(c.text, c.format);
        // This must be an ASSERT: the next lines dereference the optional. It also ends the whole
        // test, so later cases do not run after a case without damage.
        ASSERT_TRUE(damage.has_value());
        EXPECT_EQ(damage->line, c.line);
        EXPECT_EQ(damage->what, c.said);
    }
}

TEST(ImageCheck, AnImageWithoutLinesIsLeftToTheJob) {
    // An empty text has no line that damage could be pinned to. A file of blank lines is
    // different: it has lines and is reported as cut short.
    EXPECT_FALSE(CheckImageText("", kIntel).has_value());
    EXPECT_FALSE(CheckImageText("", kSRecord).has_value());
}

TEST(ImageCheck, DamageTextNamesTheFileTheLineAndWhatIsWrong) {
    EXPECT_EQ(image::DamageText("dsp.hex", {12, "record checksum is 41, should be 40"}),
              "dsp.hex damaged at line 12: record checksum is 41, should be 40");
}

// Gives each test a temporary folder of its own, since googletest builds a new fixture object for
// every test.
class ImageFileCheck : public ::testing::Test {
  protected:
    ImageFileCheck() : folder_(temp_.Path()) {}
    // There is one file per fixture: each call replaces the text of the one before, so the
    // returned path must be checked before the next call.
    std::string Write(const std::string& text) const {
        const std::string path = folder_ + "/image";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path;
    }
    // Must stay declared before folder_, because members are initialised in the order of
    // declaration and folder_ is filled from this one.
    testsupport::TempFolder temp_{"imgchk"};
    std::string folder_;
};

// Line numbers, and lines that straddle the reader's 64 KiB pieces, come out as in the text.
TEST_F(ImageFileCheck, LargeFileIsReadInPiecesWithTheRightLineNumbers) {
    std::string text;
    for (int i = 1; i < 20000; ++i) text += kData + "\r\n";
    std::string sound = text + kEnd + "\r\n";
    EXPECT_FALSE(CheckImageFile(Write(sound), kIntel).has_value());

    for (uint32_t bad : {1u, 1457u, 2913u, 15000u, 19999u}) {
        SCOPED_TRACE(bad);
        std::string damaged = sound;
        // The last data digit of that line: one byte changed, the checksum no longer fits.
        const std::size_t at = (bad - 1) * (kData.size() + 2) + kData.size() - 3;
        // Either branch changes the digit, so the record is sure to differ. In kData it turns the
        // last data byte from 01 to 00, while the stored checksum stays 40.
        damaged[at] = damaged[at] == '0' ? '1' : '0';
        const auto damage = CheckImageFile(Write(damaged), kIntel);
        ASSERT_TRUE(damage.has_value());
        EXPECT_EQ(damage->line, bad);
        EXPECT_EQ(damage->what.substr(0, 16), "record checksum ");
    }
    const auto cut = CheckImageFile(Write(text.substr(0, text.size() - 20)), kIntel);
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->line, 19999u);
}

TEST_F(ImageFileCheck, FileWithoutLineEndsIsJudgedWithoutHoldingItAll) {
    // Three mebibytes of digits and no line feed: one line, far too long for a record.
    const std::string path = Write(":" + std::string(3 << 20, '0'));
    const auto damage = CheckImageFile(path, kIntel);
    ASSERT_TRUE(damage.has_value());
    EXPECT_EQ(damage->line, 1u);
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the message and leaves the rest of its wording open.
    EXPECT_EQ(damage->what.rfind("the record has more than 1 MiB of characters, its count 00", 0),
              0u)
        << damage->what;

    // A sound end record padded with blanks past the kept part is still sound ...
    EXPECT_FALSE(
        CheckImageFile(Write(kEnd + std::string(3 << 20, ' ') + "\n"), kIntel).has_value());
    // ... and a character after such blanks is still seen.
    EXPECT_TRUE(
        CheckImageFile(Write(kEnd + std::string(3 << 20, ' ') + "x\n"), kIntel).has_value());
}

TEST_F(ImageFileCheck, WhatCannotBeReadIsLeftToTheJob) {
    // A missing file and a folder both give an empty result, so a caller cannot tell them from an
    // image without damage and has to meet the read error itself.
    EXPECT_FALSE(CheckImageFile(folder_ + "/none", kIntel).has_value());
    EXPECT_FALSE(CheckImageFile(folder_, kIntel).has_value());
}

TEST_F(ImageFileCheck, PipesAndEndlessDevicesAreLeftToTheJob) {
#ifdef _WIN32
    GTEST_SKIP() << "fifos, /dev/zero and /proc/self/mem are POSIX's own";
#else
    // Neither a pipe without a writer nor an endless device holds the check.
    const std::string pipe = folder_ + "/pipe";
    // Has to be an ASSERT: if the pipe were not made, the next check would see a missing file,
    // which also gives an empty result, and would pass without testing anything.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // A plain open of a pipe for reading waits until a writer comes, so a check that opened it
    // that way would hang the test here instead of failing it.
    EXPECT_FALSE(CheckImageFile(pipe, kIntel).has_value());
    EXPECT_FALSE(CheckImageFile("/dev/zero", kIntel).has_value());
    // Opens, but its first read fails.
    const std::string mem = folder_ + "/mem";
    // On Linux this entry shows as a regular file, so looking at the file type alone does not keep
    // it out. Reading starts at address 0, which is not mapped in the process, and so fails.
    std::filesystem::create_symlink("/proc/self/mem", mem);
    EXPECT_FALSE(CheckImageFile(mem, kIntel).has_value());
#endif
}

}  // namespace
