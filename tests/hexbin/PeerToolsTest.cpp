// Output bytes checked against independent converters where their meaning coincides with
// ours: plain files whose data starts at address 0 (base 0), no overlapping records.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "HexbinTestSupport.h"

namespace {

using namespace hexbin_test;

// One input file together with what each of the three converters must be told about it. srec_cat
// takes the format after the file name and objcopy before it, so the argument lists are kept apart
// and each test puts the file name in its own place.
struct Sample {
    const char* what;
    std::string fileName;
    std::string text;
    std::string format;                // our format letter
    std::vector<std::string> srecCat;  // srec_cat arguments before "-o out -Binary"
    std::vector<std::string> objcopy;  // objcopy arguments before the file names
};

std::string RandomBytes(std::mt19937& random, size_t n) {
    std::string s(n, '\0');
    // The generator's raw output is masked instead of going through a standard distribution: the
    // standard fixes the sequence of mt19937 but not that of its distributions, so the bytes stay
    // the same with each library.
    for (auto& c : s) c = static_cast<char>(random() & 0xFF);
    return s;
}

// Intel: 16-byte records from 0 with gaps, a type 02 segment, short records, and the
// whole window filled to its top.
std::string IntelSample(std::mt19937& random, bool fullWindow) {
    std::string text;
    if (fullWindow) {
        for (uint32_t address = 0; address < 0x40000; address += 16) {
            // A record's offset has only 16 bits, so each 64 KiB step needs a new segment, counted
            // in units of 16 bytes: 0x10000 >> 4 gives segment 0x1000, and the offset starts again
            // at 0.
            if (address % 0x10000 == 0) text += IntelSegment(address >> 4);
            text += IntelRecord(0, address & 0xFFFF, RandomBytes(random, 16));
        }
        return text + IntelEnd();
    }
    for (unsigned offset = 0; offset < 0x800; offset += 16) {
        if (offset == 0x300) offset = 0x500;  // a gap of zeros
        text += IntelRecord(0, offset, RandomBytes(random, offset == 0x7F0 ? 5 : 16));
    }
    // Segment 0x1000 moves the base to 0x10000, so the next two records land at 0x10004 and
    // 0x11000. The last one has 7 bytes, which puts the end of the image at 0x11007.
    text += IntelSegment(0x1000);
    text += IntelRecord(0, 0x0004, RandomBytes(random, 32));
    text += IntelRecord(0, 0x1000, RandomBytes(random, 7), "\n");
    return text + IntelEnd();
}

// Motorola: S1, S2 and S3 records mixed, from 0, with a gap.
std::string MotorolaSample(std::mt19937& random) {
    std::string text = SRecord(0, 0, "sample");
    for (uint32_t address = 0; address < 0x400; address += 16)
        text += SRecord(1, address, RandomBytes(random, 16));
    for (uint32_t address = 0x10000; address < 0x10400; address += 32)
        text += SRecord(2, address, RandomBytes(random, 32));
    // The step does not divide the range: the eleventh and last record starts at 0x3F0F0 and runs
    // to 0x3F107, past the loop's limit but still below 0x40000.
    for (uint32_t address = 0x3F000; address < 0x3F100; address += 24)
        text += SRecord(3, address, RandomBytes(random, 24), "\r\n");
    return text + SRecord(9, 0, "");
}

std::vector<Sample> Samples() {
    // One generator with a fixed seed serves all samples, and a braced list is evaluated from left
    // to right, so both tests see the same bytes. Adding or moving a sample changes the data of
    // those after it.
    std::mt19937 random(20240611);
    return {
        {"Intel with gaps and a segment",
         "gaps.hex",
         IntelSample(random, false),
         "I",
         {"-Intel"},
         {"-I", "ihex"}},
        {"Intel filling the whole window",
         "full.hex",
         IntelSample(random, true),
         "I",
         {"-Intel"},
         {"-I", "ihex"}},
        {"Motorola S1, S2 and S3",
         "mixed.s19",
         MotorolaSample(random),
         "M",
         {"-Motorola"},
         {"-I", "srec"}},
    };
}

// Runs a tool, its output thrown away; true if it exited with 0.
bool RunTool(const std::string& tool, const fs::path& folder,
             const std::vector<std::string>& args) {
    // A tool that could not be started ends with 127 and one killed by a signal gives -1, so both
    // count as failures.
    return RunProgram(tool, folder, args, "").status == 0;
}

void ConvertWithHexbin(const fs::path& folder, const Sample& s) {
    // The arguments are input, output, format letter and base. A failed ASSERT leaves only this
    // helper, so the calling test goes on and stops later, when ours.bin cannot be read.
    const ProgramRun run =
        RunProgram(HEXBIN_PROGRAM, folder, {s.fileName, "ours.bin", s.format, "0"}, "");
    ASSERT_EQ(run.status, 0) << run.console;
}

TEST(PeerTools, SameBytesAsSrecCat) {
    const std::string srecCat = FindTool("srec_cat");
    if (srecCat.empty()) GTEST_SKIP() << "srec_cat (package srecord) is not installed";
    for (const auto& s : Samples()) {
        TempDir dir;
        WriteFile(dir / s.fileName, s.text);
        ConvertWithHexbin(dir.path, s);
        std::vector<std::string> args{s.fileName};
        args.insert(args.end(), s.srecCat.begin(), s.srecCat.end());
        args.insert(args.end(), {"-o", "peer.bin", "-Binary"});
        ASSERT_TRUE(RunTool(srecCat, dir.path, args)) << s.what;
        const auto ours = ReadFile(dir / "ours.bin");
        const auto peer = ReadFile(dir / "peer.bin");
        ASSERT_TRUE(ours && peer) << s.what;
        EXPECT_EQ(ours->size(), peer->size()) << s.what;
        // Compared as a truth value, so that a mismatch does not print images of up to 256 KiB;
        // the size check before it tells a wrong length from wrong bytes.
        EXPECT_TRUE(*ours == *peer) << s.what;
    }
}

TEST(PeerTools, SameBytesAsObjcopy) {
    const std::string objcopy = FindTool("objcopy");
    if (objcopy.empty()) GTEST_SKIP() << "objcopy (package binutils) is not installed";
    for (const auto& s : Samples()) {
        TempDir dir;
        WriteFile(dir / s.fileName, s.text);
        ConvertWithHexbin(dir.path, s);
        std::vector<std::string> args = s.objcopy;
        // objcopy starts a binary at the lowest address that holds data, not at 0, so a sample
        // without a byte at address 0 would come out shifted against ours.
        args.insert(args.end(), {"-O", "binary", s.fileName, "peer.bin"});
        ASSERT_TRUE(RunTool(objcopy, dir.path, args)) << s.what;
        const auto ours = ReadFile(dir / "ours.bin");
        const auto peer = ReadFile(dir / "peer.bin");
        ASSERT_TRUE(ours && peer) << s.what;
        EXPECT_EQ(ours->size(), peer->size()) << s.what;
        EXPECT_TRUE(*ours == *peer) << s.what;
    }
}

}  // namespace
