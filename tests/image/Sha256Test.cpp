// The digest that a production line's records carry, against the standard's test vectors.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cstdio>
#include <string>

#include "image/Sha256.h"
#include "tests/support/Portable.h"

namespace {

// The first field also becomes part of the test's name, so it has to be unique and made of
// letters, digits or underscores only. The digest is compared as text, so its hexadecimal letters
// must be small.
struct Vector {
    const char* what;
    std::string message;
    const char* digest;
};

// Padding adds at least one byte and an eight-byte length, and blocks are 64 bytes: 55 + 9 = 64
// fills one block exactly, while 56 + 9 = 65 forces a second.
const Vector kVectors[] = {
    {"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"Abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"TwoBlocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"MillionA", std::string(1000000, 'a'),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    // 55 and 56 bytes: the length still fits the last block, and just does not.
    {"FiftyFive", std::string(55, 'x'),
     "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
    {"FiftySix", std::string(56, 'x'),
     "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
};

class Sha256Vectors : public ::testing::TestWithParam<Vector> {};

TEST_P(Sha256Vectors, MatchTheStandard) {
    const Vector& v = GetParam();
    image::Sha256 whole;
    whole.Update(v.message.data(), v.message.size());
    EXPECT_EQ(whole.HexDigest(), v.digest);
    // Fed in uneven pieces, as a file is read.
    image::Sha256 pieces;
    // Seven does not divide 64, so pieces straddle block ends: the tenth covers bytes 63 to 69.
    // The last piece is cut to what remains, 6 bytes for the 55-byte message. The empty message
    // makes no call at all, so its digest comes from an untouched object.
    for (std::size_t at = 0; at < v.message.size(); at += 7) {
        pieces.Update(v.message.data() + at, std::min<std::size_t>(7, v.message.size() - at));
    }
    EXPECT_EQ(pieces.HexDigest(), v.digest);
}

INSTANTIATE_TEST_SUITE_P(Standard, Sha256Vectors, ::testing::ValuesIn(kVectors),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.what); });

TEST(FileSha256, DigestsAFileAndRefusesWhatCannotBeRead) {
    const testsupport::TempFolder folder("sha256");
    const std::string path = folder.Path() + "/sha256-test.txt";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("abc", file);
    // Closing flushes the buffered "abc"; a digest taken earlier could see an empty file.
    std::fclose(file);
    EXPECT_EQ(image::FileSha256(path),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    std::remove(path.c_str());
    // A missing file must give no value, not the digest of an empty message.
    EXPECT_FALSE(image::FileSha256(path).has_value());
    EXPECT_FALSE(image::FileSha256("/").has_value()) << "a folder is no file";
}

TEST(FileSha256, RefusesPipesAndEndlessDevices) {
#ifdef _WIN32
    GTEST_SKIP() << "fifos and /dev/zero are POSIX's own";
#else
    // Neither may hold the program: a pipe nobody writes to, a device that never ends.
    const testsupport::TempFolder folder("sha256");
    const std::string pipe = folder.Path() + "/sha256-test.fifo";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // An ordinary blocking open of a pipe for reading waits for a writer, and none comes here, so
    // a regression shows as a hang and not as a failed check.
    EXPECT_FALSE(image::FileSha256(pipe).has_value());
    std::remove(pipe.c_str());
    EXPECT_FALSE(image::FileSha256("/dev/zero").has_value());
#endif
}

}  // namespace
