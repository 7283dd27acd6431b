// The records file: whole lines from many lanes at once, on the disk when Append returns, and
// a clear reason when it cannot be written.
#include <gtest/gtest.h>

#include <sys/stat.h>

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

}  // namespace
}  // namespace station_test
