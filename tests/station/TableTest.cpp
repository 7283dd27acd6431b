// The terminal table of kestrune-station-cli: a row per lane that fits the terminal, its
// figures, and the last result with a failure's reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/cli/StationViews.h"

namespace station_test {
namespace {

using station::LaneState;
using station::LaneView;

LaneView Lane(int number, LaneState state) {
    LaneView lane;
    lane.number = number;
    lane.port = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3JQ" + std::to_string(number) + "-if00-port0";
    lane.adapterSerial = "A10K3JQ" + std::to_string(number);
    lane.state = state;
    return lane;
}

TEST(StationTable, EveryStateInARowThatFitsTheTerminal) {
    LaneView running = Lane(2, LaneState::Running);
    running.runs = 1;
    running.phase = station::LanePhase::Programming;
    running.barPercent = 40;
    running.elapsedText = "00:16";
    running.remainingText = "00:24";
    running.runMs = 19000;
    running.lastLine = "Program flash..........";
    LaneView failed = Lane(3, LaneState::Failed);
    failed.runs = 1;
    failed.runMs = 8000;
    failed.lastResult = "no-answer";
    failed.lastLine = "connect fail";
    LaneView finished = Lane(4, LaneState::Finished);
    finished.runs = 2;
    finished.barPercent = 100;
    finished.runMs = 41000;
    // The program timer's figure of the last run (programming alone): the row shows the
    // whole run, as the summary does.
    finished.phase = station::LanePhase::Programming;
    finished.elapsedText = "00:39";
    finished.lastResult = "finished";
    finished.lastLine = "Com was closed";
    const std::vector<LaneView> lanes = {Lane(1, LaneState::Waiting), running, failed, finished};
    for (int width : {80, 132}) {
        SCOPED_TRACE(width);
        const std::vector<std::string> lines = station::cli::TableLines(lanes, width);
        ASSERT_EQ(lines.size(), 5u);
        for (const std::string& line : lines) EXPECT_LT(line.size(), static_cast<std::size_t>(width)) << line;
        EXPECT_EQ(lines[0].rfind("#   port", 0), 0u);
        // The port by its own name: where the column cuts it, its end stays.
        EXPECT_NE(lines[1].find("port0  A10K3JQ1   waiting"), std::string::npos) << lines[1];
        EXPECT_NE(lines[2].find("running  [####......] 40%  00:16 00:24 Program flash"), std::string::npos)
            << lines[2];
        EXPECT_NE(lines[3].find("failed   [..........] 0%   00:08       no-answer: conn"), std::string::npos)
            << lines[3];
        EXPECT_TRUE(lines[4].ends_with("finished [##########] 100% 00:41       finished")) << lines[4];
    }
    // A wide terminal shows the whole name, and a failure's reason.
    const std::vector<std::string> wide = station::cli::TableLines(lanes, 132);
    EXPECT_NE(wide[1].find(" usb-FTDI_FT232R_USB_UART_A10K3JQ1-if00-port0  A10K3JQ1 "), std::string::npos) << wide[1];
    EXPECT_TRUE(wide[3].ends_with(" no-answer: connect fail")) << wide[3];
}

}  // namespace
}  // namespace station_test
