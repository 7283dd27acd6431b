// Finding the image beside the program, logging its path and counting its blocks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kestrune/image/ImageFile.h"
#include "platform/System.h"
#include "sim/Seams.h"
#include "tests/serial/TestDialog.h"

namespace {

namespace fs = std::filesystem;
using kestrune::JobKind;
using kestrune::JobState;
using kestrune::testing::TestDialog;

// Gives each test an empty folder of its own, with a job and a dialog that start fresh. The tests
// put image files there, call LocateImage or PrepareImage, and compare the job's fields with what
// the dialog was shown.
class ImageFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // Short, so that the paths of the single-line cases stay within one log line.
        static int serial = 0;
        // The process id keeps test programs running side by side apart, and the counter does the
        // same for the tests within one process.
        folder_ = fs::temp_directory_path() /
                  ("ki" + std::to_string(getpid()) + "-" + std::to_string(++serial));
        // A process id can come round again, so a folder left by an earlier run is emptied before
        // use.
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "tools");
    }
    void TearDown() override {
        // The program path is set through a free function and is not part of the fixture, so it is
        // replaced here before the folder it points into is deleted.
        sim::SetProgramPath("");
        fs::remove_all(folder_);
    }
    std::string Write(const std::string& name, const std::string& content) {
        const fs::path path = folder_ / name;
        // Binary mode keeps the line ends exactly as the case gives them. The temporary stream is
        // destroyed at the end of this statement, so the content is on file before the path is
        // returned.
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    fs::path folder_;
    JobState job;
    TestDialog dialog;
};

TEST_F(ImageFile, LocateImageLooksInTheProgramsFolderWhateverTheProgramIsCalled) {
    for (const char* program : {"kestrune", "flasher-v2.bin"}) {
        SCOPED_TRACE(program);
        sim::SetProgramPath((folder_ / "tools" / program).string());
        const std::string expected = (folder_ / "tools" / "dsp.hex").string();
        // The image does not exist yet. The call reports that, but still leaves the full path in
        // the job, which the next check relies on.
        EXPECT_FALSE(kestrune::LocateImage(job, "dsp.hex"));
        EXPECT_EQ(job.imagePath, expected);
        std::ofstream(expected) << ":00000001FF\n";
        EXPECT_TRUE(kestrune::LocateImage(job, "dsp.hex"));
        EXPECT_EQ(job.imagePath, expected);
        // Removed so that the second program name also starts with the image missing.
        fs::remove(expected);
    }
    // A folder of that name counts as found, as the file system reports it.
    fs::create_directory(folder_ / "tools" / "mcu.hex");
    EXPECT_TRUE(kestrune::LocateImage(job, "mcu.hex"));
    EXPECT_EQ(job.imagePath, (folder_ / "tools" / "mcu.hex").string());
}

// Pieces of 50 characters, the last piece logged first, so that with the newest line on
// top they read in path order; characters after 150 are not shown.
TEST_F(ImageFile, PrepareImageLogsThePathInPiecesThatReadFromTheTop) {
    struct Case {
        std::size_t length;
        std::vector<std::pair<std::size_t, std::size_t>> shown;  // (from, count), top first
    };
    const Case cases[] = {
        {50, {{0, 50}}},
        {51, {{0, 50}, {50, 1}}},
        {100, {{0, 50}, {50, 50}}},
        {120, {{0, 50}, {50, 50}, {100, 20}}},
        {160, {{0, 50}, {50, 50}, {100, 50}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("path of " + std::to_string(c.length) + " characters");
        TestDialog log;
        job.jobKind = JobKind::UpdateDsp;
        job.imagePath = "/";
        // The letters run in a cycle of 26, which does not divide 50, so the pieces begin
        // differently (at 50 with 'y', at 100 with 'w') and a swapped or shifted piece shows up.
        for (std::size_t i = 1; i < c.length; ++i) job.imagePath += char('a' + i % 26);
        kestrune::PrepareImage(job, log);

        // The log is compared newest line first. The block count is logged after the path, so it
        // heads the list, and it is 0 because no file lies at the invented path.
        std::vector<std::string> expected = {"Total blocks:0"};
        for (const auto& [from, count] : c.shown) {
            expected.push_back(job.imagePath.substr(from, count));
        }
        EXPECT_EQ(log.Log(), expected);
    }
}

// Characters, not bytes: a Chinese folder name is three bytes a character, and a piece
// that ended inside one would show as broken text on both of its lines.
TEST_F(ImageFile, PrepareImageCountsCharactersAndNeverCutsInsideOne) {
    // Path characters, each one UTF-8 character.
    auto characters = [](const std::string& text) {
        // Splits by the lead byte, which tells how many bytes the character takes: below 0x80 one,
        // below 0xE0 two, below 0xF0 three, otherwise four. It expects valid UTF-8 and does not
        // check the bytes that follow. Without the unsigned cast, a lead byte such as 0xE6 could
        // be negative and pass for a single byte.
        std::vector<std::string> out;
        for (std::size_t i = 0; i < text.size();) {
            const auto lead = static_cast<unsigned char>(text[i]);
            const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            out.push_back(text.substr(i, n));
            i += n;
        }
        return out;
    };
    auto join = [](const std::vector<std::string>& chars, std::size_t from, std::size_t count) {
        std::string text;
        // Stops at the end of the text as well, so a count that is too large gives a shorter
        // piece.
        for (std::size_t i = from; i < from + count && i < chars.size(); ++i) text += chars[i];
        return text;
    };
    struct Case {
        const char* what;
        std::string path;
        std::size_t characters;
        std::vector<std::pair<std::size_t, std::size_t>> shown;  // (from, count), top first
    };
    // In the last case the folders before the first four-byte character take 13 bytes, so a cut
    // after 50 bytes would fall one byte into the tenth of them. Counted in characters, the first
    // piece ends with "/dsp.he" and the second is "x".
    const Case cases[] = {
        {"34 characters (74 bytes) of Chinese folder names: one line",
         "/技术/固件/逆变器/控制板/数字信号处理器/新版本/dsp.hex",
         34,
         {{0, 34}}},
        {"Chinese folders past 50 characters: cut between two characters",
         "/技术服务部/现场工程师/固件升级工具/逆变器主控板/数字信号处理器/"
         "二〇二六年十二月版本/正式发布/dsp.hex",
         58,
         {{0, 50}, {50, 8}}},
        {"four-byte characters and accents",
         "/srv/équipe/😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀/dsp.hex",
         51,
         {{0, 50}, {50, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> chars = characters(c.path);
        // Checks the table itself: if the path and its stated length disagree, the pieces expected
        // below would mean nothing.
        ASSERT_EQ(chars.size(), c.characters);
        TestDialog log;
        job.jobKind = JobKind::UpdateDsp;
        job.imagePath = c.path;
        kestrune::PrepareImage(job, log);

        std::vector<std::string> expected = {"Total blocks:0"};
        for (const auto& [from, count] : c.shown) expected.push_back(join(chars, from, count));
        EXPECT_EQ(log.Log(), expected);
    }
}

TEST_F(ImageFile, PrepareImageCountsEveryLineAsABlock) {
    struct Case {
        const char* what;
        std::string content;
        uint32_t blocks;
    };
    const std::vector<Case> cases = {
        {"lines with line ends", ":020000040000FA\n:00000001FF\n", 2},
        {"an empty line counts", ":020000040000FA\n\n:00000001FF\n", 3},
        {"a last line without line end counts", ":020000040000FA\n:00000001FF", 2},
        {"CR LF line ends", ":020000040000FA\r\n:00000001FF\r\n", 2},
        {"only a line end", "\n", 1},
        {"an empty file", "", 0},
        {"a line longer than any buffer", std::string(100000, '0') + "\n:00000001FF\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDialog shown;
        job.jobKind = JobKind::UpdateMcu;
        job.imagePath = Write("mcu.hex", c.content);
        // Leftovers of an earlier run. Being neither 0 nor an expected result, they show up if
        // PrepareImage adds to the old count or leaves a field alone.
        job.totalBlocks = 99;
        job.writtenBlocks = 17;
        job.percentText.Set("42%");
        kestrune::PrepareImage(job, shown);

        EXPECT_EQ(job.totalBlocks.load(), c.blocks);
        EXPECT_EQ(shown.TotalBlocksText(), std::to_string(c.blocks));
        EXPECT_EQ(shown.TopLine(), "Total blocks:" + std::to_string(c.blocks));
        // The progress bar is set exactly once, to the start. Counting the lines must not move it.
        EXPECT_EQ(shown.ProgressPositions(), std::vector<int>{0});
        EXPECT_EQ(job.percentText.Get(), "0%");
        EXPECT_EQ(job.writtenBlocks.load(), 0u);
    }
}

TEST_F(ImageFile, AnUnreadableImageCountsNoBlocks) {
    // A folder and a missing file fail at different points: on Linux a folder can often be opened
    // for reading and fails at the first read, while the missing file fails to open. Both must end
    // with a count of 0 in place of the old 5.
    fs::create_directory(folder_ / "dsp.hex");
    for (const std::string& path :
         {(folder_ / "dsp.hex").string(), (folder_ / "missing.hex").string()}) {
        SCOPED_TRACE(path);
        TestDialog shown;
        job.jobKind = JobKind::UpdateDsp;
        job.imagePath = path;
        job.totalBlocks = 5;
        kestrune::PrepareImage(job, shown);
        EXPECT_EQ(job.totalBlocks.load(), 0u);
        EXPECT_EQ(shown.TotalBlocksText(), "0");
        EXPECT_EQ(shown.TopLine(), "Total blocks:0");
    }
}

TEST_F(ImageFile, OtherJobsDoNotCountButResetTheProgress) {
    TestDialog shown;
    job.jobKind = JobKind::ReadVersion;
    // The image is real and has one line, so counting it by mistake would give 1 and not the 0
    // expected below.
    job.imagePath = Write("dsp.hex", ":00000001FF\n");
    job.totalBlocks = 7;
    job.writtenBlocks = 3;
    kestrune::PrepareImage(job, shown);
    EXPECT_EQ(job.totalBlocks.load(), 0u);
    // The path is still logged, as a single line because the test folder's name is short, but no
    // line with a block count follows it.
    EXPECT_EQ(shown.Log(), std::vector<std::string>{job.imagePath});
    EXPECT_EQ(shown.TotalBlocksText(), "");
    EXPECT_EQ(shown.ProgressPositions(), std::vector<int>{0});
    EXPECT_EQ(job.percentText.Get(), "0%");
    EXPECT_EQ(job.writtenBlocks.load(), 0u);
}

}  // namespace
