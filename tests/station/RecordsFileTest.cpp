// The records file: whole lines from many lanes at once, on the disk when Append returns, a
// clear reason when it cannot be written, and never a torn line on a disk that fills up.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "station/RecordsFile.h"
#include "tests/station/StationTestKit.h"

namespace station_test {
namespace {

using station::RecordsFile;

TEST(RecordsFileTest, LanesAppendingAtOnceNeverInterleaveTheirLines) {
    TempFolder folder;
    const std::string path = folder.Path() + "/records.jsonl";
    folder.Write("records.jsonl", "{\"earlier\":1}\n");  // kept: records are only appended
    RecordsFile records;
    ASSERT_EQ(records.Open(path), std::nullopt);
    constexpr int kLanes = 8;
    constexpr int kRuns = 40;
    std::vector<std::thread> lanes;
    for (int lane = 1; lane <= kLanes; ++lane) {
        lanes.emplace_back([&records, lane] {
            for (int run = 0; run < kRuns; ++run) {
                const std::string line = "{\"lane\":" + std::to_string(lane) + ",\"run\":" +
                                         std::to_string(run) + ",\"pad\":\"" +
                                         std::string(300, static_cast<char>('a' + lane)) + "\"}";
                EXPECT_EQ(records.Append(line), std::nullopt);
            }
        });
    }
    for (std::thread& lane : lanes) lane.join();
    const std::vector<std::string> lines = FileLines(path);
    ASSERT_EQ(lines.size(), 1u + kLanes * kRuns);
    EXPECT_EQ(lines[0], "{\"earlier\":1}");
    std::vector<int> next(kLanes + 1, 0);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const int lane = std::stoi(Field(lines[i], "lane"));
        EXPECT_EQ(Field(lines[i], "run"), std::to_string(next[lane]++)) << lines[i];
        EXPECT_EQ(Field(lines[i], "pad"), std::string(300, static_cast<char>('a' + lane)));
    }
}

TEST(RecordsFileTest, AFileThatCannotBeHadSaysWhy) {
    TempFolder folder;
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {folder.Path(), folder.Path() + ": is a folder, not a records file"},
        {folder.Path() + "/no-such-folder/records.jsonl",
         folder.Path() + "/no-such-folder/records.jsonl: cannot open for appending: No such file or directory"},
    };
    for (const Case& c : cases) {
        RecordsFile records;
        EXPECT_EQ(records.Open(c.path), c.reason);
        EXPECT_FALSE(records.IsOpen());
    }
}

TEST(RecordsFileTest, AFullDiskIsAReasonNotASilence) {
    RecordsFile records;
    ASSERT_EQ(records.Open("/dev/full"), std::nullopt);
    EXPECT_EQ(records.Append("{\"lane\":1}"),
              std::optional<std::string>("/dev/full: cannot write the record: No space left on device"));
}

// A filesystem of two pages of its own (tmpfs), so that a test can fill it up.
class SmallDisk {
public:
    SmallDisk() {
        char name[] = "/tmp/station-small-disk-XXXXXX";
        if (mkdtemp(name) == nullptr) return;
        path_ = name;
        if (mount("tmpfs", name, "tmpfs", MS_NOSUID | MS_NODEV, "size=8k,mode=0700") == 0) {
            mounted_ = true;
        } else {
            why_ = std::string("cannot mount a small tmpfs here: ") + std::strerror(errno);
        }
    }
    ~SmallDisk() {
        if (mounted_) umount2(path_.c_str(), MNT_DETACH);
        if (!path_.empty()) rmdir(path_.c_str());
    }
    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }
    std::string PathOf(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    std::string why_ = "no folder for the mount";
    bool mounted_ = false;
};

std::string FileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A record that only partly fits on the disk is cut off again, and once there is room the
// next record starts a line of its own: the file only ever holds whole lines.
TEST(RecordsFileTest, AFullDiskLeavesNoTornLineAndTheNextRecordWhole) {
    SmallDisk disk;
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    const std::string path = disk.PathOf("records.jsonl");
    RecordsFile records;
    ASSERT_EQ(records.Open(path), std::nullopt);
    // The first page all but filled by one record, the second by another file.
    const std::string first = "{\"lane\":1,\"pad\":\"" + std::string(3980, 'a') + "\"}";
    ASSERT_EQ(records.Append(first), std::nullopt);
    const std::string filler = disk.PathOf("filler");
    {
        std::ofstream file(filler, std::ios::binary);
        file << std::string(4096, 'f');
    }
    ASSERT_EQ(std::filesystem::file_size(filler), 4096u);

    const std::string torn = "{\"lane\":2,\"pad\":\"" + std::string(500, 'b') + "\"}";
    EXPECT_EQ(
        records.Append(torn),
        std::optional<std::string>(path + ": cannot write the record: No space left on device"));
    EXPECT_EQ(FileText(path), first + "\n");

    std::filesystem::remove(filler);
    const std::string next = "{\"lane\":3,\"pad\":\"" + std::string(500, 'c') + "\"}";
    EXPECT_EQ(records.Append(next), std::nullopt);
    EXPECT_EQ(FileText(path), first + "\n" + next + "\n");
}

}  // namespace
}  // namespace station_test
