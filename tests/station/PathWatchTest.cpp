// The port watcher on a folder of links that come and go as udev's by-id links do.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "station/PathWatch.h"
#include "tests/station/StationTestKit.h"

namespace station_test {
namespace {

using station::PathWatch;

// What the watcher told, with a wait on it.
class Told : public PathWatch::Listener {
public:
    void PathChanged(const std::string& path, bool present) override {
        std::lock_guard lock(mutex_);
        events_.push_back((present ? "+" : "-") + path);
        changed_.notify_all();
    }
    void GlobMatched(const std::string&, const std::string& path) override {
        std::lock_guard lock(mutex_);
        events_.push_back("new " + path);
        changed_.notify_all();
    }
    // Waits until the events told hold exactly these, in order.
    bool WaitEvents(const std::vector<std::string>& expected) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return events_ == expected; });
    }
    std::vector<std::string> Events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

struct WatchFixture : ::testing::Test {
    LinkFolder links;
    TempFolder devices;  // what the links point at
    std::string device = devices.Write("ttyUSB0", "");
    Told told;
    PathWatch watch{told};
};

TEST_F(WatchFixture, APluggedAdapterAppearsAndAPulledOneVanishes) {
    const std::string path = links.PathOf("usb-FTDI_A1");
    EXPECT_FALSE(watch.AddPath(path));
    watch.Start();
    links.Plug("usb-FTDI_A1", device);
    ASSERT_TRUE(told.WaitEvents({"+" + path}));
    links.Pull("usb-FTDI_A1");
    ASSERT_TRUE(told.WaitEvents({"+" + path, "-" + path}));
    links.Plug("usb-FTDI_A1", device);
    EXPECT_TRUE(told.WaitEvents({"+" + path, "-" + path, "+" + path}));
}

// A lane busy with its board may not look before the next board's link is there: the
// events still say the path went away in between.
TEST_F(WatchFixture, GoneAndBackBeforeTheWatcherLooksIsToldAsBoth) {
    const std::string path = links.PathOf("usb-FTDI_A1");
    links.Plug("usb-FTDI_A1", device);
    EXPECT_TRUE(watch.AddPath(path));
    // Both changes wait in the queue for the watcher's first read.
    links.Pull("usb-FTDI_A1");
    links.Plug("usb-FTDI_A1", device);
    watch.Start();
    EXPECT_TRUE(told.WaitEvents({"-" + path, "+" + path}));
}

TEST_F(WatchFixture, ALinkWhoseDeviceIsGoneCountsAsAbsent) {
    const std::string path = links.PathOf("usb-FTDI_A1");
    links.Plug("usb-FTDI_A1", device);
    EXPECT_TRUE(watch.AddPath(path));
    watch.Start();
    // The device goes in a folder that is not watched; the next change in the links' folder
    // finds the link pointing at nothing.
    std::filesystem::remove(device);
    links.Plug("usb-FTDI_B2", devices.Write("ttyUSB1", ""));
    EXPECT_TRUE(told.WaitEvents({"-" + path}));
}

// udev removes /dev/serial/by-id with the last adapter and makes it again with the next.
TEST_F(WatchFixture, AFolderThatComesAndGoesIsWatchedThroughItsParent) {
    const std::string path = links.PathOf("serial/by-id/usb-FTDI_A1");
    EXPECT_FALSE(watch.AddPath(path));
    watch.Start();
    links.Plug("serial/by-id/usb-FTDI_A1", device);
    ASSERT_TRUE(told.WaitEvents({"+" + path}));
    std::filesystem::remove_all(links.PathOf("serial"));
    ASSERT_TRUE(told.WaitEvents({"+" + path, "-" + path}));
    links.Plug("serial/by-id/usb-FTDI_A1", device);
    EXPECT_TRUE(told.WaitEvents({"+" + path, "-" + path, "+" + path}));
}

TEST_F(WatchFixture, AGlobTellsEachNewMatchOnce) {
    links.Plug("usb-FTDI_A1", device);
    links.Plug("pci-0000_00", device);
    const std::vector<std::string> now = watch.AddGlob(links.PathOf("usb-*"));
    EXPECT_EQ(now, std::vector<std::string>{links.PathOf("usb-FTDI_A1")});
    watch.Start();
    links.Plug("usb-FTDI_B2", device);
    links.Plug("pci-0000_01", device);  // no match
    ASSERT_TRUE(told.WaitEvents({"new " + links.PathOf("usb-FTDI_B2")}));
    // Gone and back is the same match, not a new one.
    links.Pull("usb-FTDI_B2");
    links.Plug("usb-FTDI_B2", device);
    links.Plug("usb-FTDI_C3", device);
    EXPECT_TRUE(told.WaitEvents({"new " + links.PathOf("usb-FTDI_B2"), "new " + links.PathOf("usb-FTDI_C3")}));
}

}  // namespace
}  // namespace station_test
