// The system services that need no serial line: these run on every build, natively and,
// for the Windows build, under Wine.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/Files.h"
#include "platform/FolderWatch.h"
#include "platform/WakeHandle.h"

namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder of its own under the system's temporary one. The object's
// address and the test's name go into the folder's name to keep tests apart.
class Folder : public testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("platform-files-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was broken off never reaches TearDown, and its leftovers under the same name
        // would spoil the checks for missing files.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    std::string Write(const std::string& name, const std::string& bytes) {
        // The stream is a temporary, so the file is flushed and closed before the path is
        // returned. Binary mode keeps Windows from turning "\n" into "\r\n".
        std::ofstream(root_ / name, std::ios::binary) << bytes;
        return (root_ / name).string();
    }
    std::string ReadAll(const std::string& path) {
        platform::InputFile file;
        // A failed opening is recorded but does not stop the helper, because gtest's ASSERT macros
        // cannot be used in a function that returns a value.
        EXPECT_EQ(file.Open(path), platform::InputFile::Opened::Ok);
        std::string bytes;
        char buffer[7];  // small, so that the bytes come in several reads
        // Zero and negative results both end the loop, so a read error shows up as missing bytes
        // in the caller's comparison.
        for (long n; (n = file.Read(buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, static_cast<std::size_t>(n));
        return bytes;
    }
    fs::path root_;
};

TEST_F(Folder, AnImageIsReadByteForByteWithItsLineEndsAndItsEndMark) {
    // Text mode on Windows would shrink "\r\n" to "\n" and take 0x1A for the end of the file,
    // losing what follows the mark.
    const std::string bytes = ":00000001FF\r\n\x1A\r\nafter the mark\r\n";
    EXPECT_EQ(ReadAll(Write("prog.hex", bytes)), bytes);
}

TEST_F(Folder, OnlyAPlainFileOpensForReading) {
    platform::InputFile file;
    EXPECT_EQ(file.Open((root_ / "missing").string()), platform::InputFile::Opened::CannotOpen);
    EXPECT_NE(file.Open(root_.string()), platform::InputFile::Opened::Ok);
}

TEST_F(Folder, LookAtTellsFilesFoldersAndMissingNames) {
    const platform::PathState file = platform::LookAt(Write("a.bin", "12345"));
    EXPECT_EQ(file.kind, platform::PathKind::File);
    EXPECT_EQ(file.size, 5u);
    EXPECT_EQ(platform::LookAt(root_.string()).kind, platform::PathKind::Folder);
    EXPECT_EQ(platform::LookAt((root_ / "none").string()).kind, platform::PathKind::Missing);
    // A name below a missing folder counts as missing too, although Windows has a different error
    // code for it than for a missing file.
    EXPECT_EQ(platform::LookAt((root_ / "none" / "deeper").string()).kind,
              platform::PathKind::Missing);
}

TEST_F(Folder, SameFileGoesByTheFileNotByItsName) {
    const std::string input = Write("prog.hex", "same");
    // The twin holds the same bytes, so a comparison by content would wrongly call the two one
    // file.
    const std::string twin = Write("twin.hex", "same");
    EXPECT_TRUE(platform::SameFile(input, input));
    // Joining paths does not remove the ".", so this really is a second spelling of the same file.
    EXPECT_TRUE(platform::SameFile(input, (root_ / "." / "prog.hex").string()));
    EXPECT_FALSE(platform::SameFile(input, twin));
    EXPECT_FALSE(platform::SameFile(input, (root_ / "missing.hex").string()));
#ifdef _WIN32
    // The names of one file differ in case only.
    EXPECT_TRUE(platform::SameFile(input, (root_ / "PROG.HEX").string()));
#endif
}

// Both openings exist before the first write. After "one\n" the first one's own position would be
// 4, so without appending at the current end its "three\n" would overwrite "two\n".
TEST_F(Folder, AppendsFromTwoOpeningsLandAtTheEndInOrderAndInBinary) {
    const std::string path = (root_ / "records.jsonl").string();
    platform::AppendFile first;
    platform::AppendFile second;
    ASSERT_EQ(first.Open(path), 0);
    ASSERT_EQ(second.Open(path), 0);
    EXPECT_TRUE(first.IsPlainFile());
    std::size_t written = 0;
    EXPECT_EQ(first.Write("one\n", written), 0);
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(second.Write("two\n", written), 0);
    EXPECT_EQ(first.Write("three\n", written), 0);
    EXPECT_EQ(first.Sync(), 0);
    EXPECT_EQ(platform::SyncFolder(root_.string()), 0);
    EXPECT_EQ(ReadAll(path), "one\ntwo\nthree\n");
    platform::AppendFile folder;
    EXPECT_NE(folder.Open(root_.string()), 0);
    EXPECT_FALSE(platform::ErrorText(folder.Open(root_.string())).empty());
}

TEST(HostFacts, TheHostHasANameAndTheTimeItsParts) {
    EXPECT_FALSE(platform::HostName().empty());
    // 365 days after the start of 1970, which is no leap year, is 1 January 1971: tm_year counts
    // from 1900 and gives 71, tm_yday counts from 0.
    const std::optional<std::tm> utc = platform::UtcTime(86400 * 365);
    ASSERT_TRUE(utc);
    EXPECT_EQ(utc->tm_year, 71);
    EXPECT_EQ(utc->tm_yday, 0);
    // The parts depend on the host's time zone, so only their presence is checked.
    EXPECT_TRUE(platform::LocalTime(0));
}

TEST(WakeHandle, WakesAWaiterOnAnotherThreadAndStaysWokenUntilCleared) {
    const platform::WakeHandle wake;
    ASSERT_TRUE(wake.Ok());
    EXPECT_FALSE(wake.Woken());
    EXPECT_FALSE(wake.Wait(0));
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        EXPECT_TRUE(wake.Wait(-1));
        returned = true;
    });
    // This may run before or after the other thread begins to wait. Both orders must end the wait,
    // since the handle stays woken until it is cleared.
    wake.Wake();
    waiter.join();
    EXPECT_TRUE(returned);
    EXPECT_TRUE(wake.Woken());
    wake.Clear();
    EXPECT_FALSE(wake.Woken());
}

struct GlobCase {
    const char* pattern;
    const char* name;
    bool matches;
};

class Glob : public testing::TestWithParam<GlobCase> {};

TEST_P(Glob, MatchesAsTheShellDoes) {
    EXPECT_EQ(platform::GlobMatches(GetParam().pattern, GetParam().name), GetParam().matches)
        << GetParam().pattern << " against " << GetParam().name;
}

// The pattern has to cover the whole name, so "*a*b*c" fails on a trailing "d", while "*" may
// stand for nothing, as in "ttyUSB". A leading dot is matched only by a written dot, not by "*" or
// "?". Both "!" and "^" negate a set, a "]" right after "[" belongs to the set, an unclosed "[" is
// an ordinary character, and a backslash makes the "*" after it literal.
INSTANTIATE_TEST_SUITE_P(
    Cases, Glob,
    testing::Values(GlobCase{"ttyUSB*", "ttyUSB0", true}, GlobCase{"ttyUSB*", "ttyUSB", true},
                    GlobCase{"ttyUSB*", "ttyACM0", false}, GlobCase{"*", ".hidden", false},
                    GlobCase{".*", ".hidden", true}, GlobCase{"?tty", ".tty", false},
                    GlobCase{"tty?", "tty10", false}, GlobCase{"tty[A-C]M?", "ttyBM1", true},
                    GlobCase{"tty[!A-C]M?", "ttyBM1", false},
                    GlobCase{"tty[^A-C]M?", "ttyDM1", true}, GlobCase{"a[]]b", "a]b", true},
                    GlobCase{"a[", "a[", true}, GlobCase{"a\\*", "a*", true},
                    GlobCase{"a\\*", "ab", false},
                    GlobCase{"usb-*-if0[0-1]-port0", "usb-FTDI_FT232R_A1-if00-port0", true},
                    GlobCase{"usb-*-if0[0-1]-port0", "usb-FTDI_FT232R_A1-if02-port0", false},
                    GlobCase{"*a*b*c", "xxaybzzc", true}, GlobCase{"*a*b*c", "xxaybzzcd", false}));

}  // namespace
