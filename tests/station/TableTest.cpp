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
        // The port by the part of its name that is its own: the adapter's serial.
        EXPECT_EQ(lines[1].rfind("1   A10K3JQ1  A10K3JQ1   waiting", 0), 0u) << lines[1];
        EXPECT_NE(lines[2].find("running  [####......] 40%  00:16 00:24 Program flash"), std::string::npos)
            << lines[2];
        EXPECT_NE(lines[3].find("failed   [..........] 0%   00:08       no-answer: conn"), std::string::npos)
            << lines[3];
        EXPECT_TRUE(lines[4].ends_with("finished [##########] 100% 00:41       finished")) << lines[4];
    }
    // A wide terminal shows a failure's whole reason.
    const std::vector<std::string> wide = station::cli::TableLines(lanes, 132);
    EXPECT_TRUE(wide[3].ends_with(" no-answer: connect fail")) << wide[3];
    // The job's own cause, where it told one, rather than the log's last line.
    failed.lastResult = "write-fail";
    failed.lastCause = "the port vanished at block 100";
    EXPECT_EQ(station::cli::TableView::ResultText(failed), "write-fail: the port vanished at block 100");
}

// The shift's count over every lane: boards, finished, failed, yield and boards an hour.
TEST(StationTable, TheShiftsYieldCountsEveryLanesBoards) {
    LaneView first = Lane(1, LaneState::Finished);
    first.runs = 9;
    first.finished = 8;
    LaneView second = Lane(2, LaneState::Failed);
    second.runs = 3;
    second.finished = 1;
    const station::ShiftYield yield = station::YieldOf({first, second, Lane(3, LaneState::Waiting)}, 30 * 60 * 1000);
    EXPECT_EQ(station::YieldText(yield), "12 boards, 9 finished, 3 failed: yield 75.0 %, 24.0 boards/h");
    EXPECT_EQ(station::YieldText(station::YieldOf({Lane(1, LaneState::Waiting)}, 0)),
              "0 boards, 0 finished, 0 failed: yield 0.0 %, 0.0 boards/h");
}

TEST(StationTable, PortNamesShowWhatTellsTheLanesApart) {
    struct Case {
        std::vector<std::string> ports;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {{"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3JQ1-if00-port0",
          "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_B77XQ20-if00-port0"},
         {"A10K3JQ1", "B77XQ20"}},
        // Adapters of two makers: only the shared pieces go.
        {{"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3JQ1-if00-port0",
          "/dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller_D-if00-port0"},
         {"FTDI_FT232R_USB_UART_A10K3JQ1", "Prolific_Technology_Inc._USB-Serial_Controller_D"}},
        {{"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB10"}, {"ttyUSB0", "ttyUSB1", "ttyUSB10"}},
        {{"COM5", "COM6"}, {"COM5", "COM6"}},
        // One lane: its name as it stands.
        {{"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3JQ1-if00-port0"},
         {"usb-FTDI_FT232R_USB_UART_A10K3JQ1-if00-port0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ports.front());
        std::vector<LaneView> lanes;
        for (const std::string& port : c.ports) {
            lanes.push_back(Lane(static_cast<int>(lanes.size()) + 1, LaneState::Waiting));
            lanes.back().port = port;
        }
        EXPECT_EQ(station::cli::DistinctPortNames(lanes), c.names);
    }
}

// More lanes than the terminal has rows: the table still fits it (24 lanes in 80x24, 64 in
// 132x40, 128 in 80x18), every lane in sight while there is room, else the running and
// failed ones first and the rest counted.
TEST(StationTable, MoreLanesThanRowsStillFitTheTerminal) {
    struct Case {
        int lanes, width, height;
        bool everyLane;
    };
    for (const Case c : {Case{24, 80, 22, true}, Case{64, 132, 38, true}, Case{128, 80, 16, false}}) {
        SCOPED_TRACE(std::to_string(c.lanes) + " lanes in " + std::to_string(c.width));
        std::vector<LaneView> lanes;
        for (int n = 1; n <= c.lanes; ++n) {
            const LaneState state = n % 10 == 3 ? LaneState::Failed
                                    : n % 4 == 0 ? LaneState::Running
                                                 : LaneState::Waiting;
            lanes.push_back(Lane(n, state));
            lanes.back().barPercent = 40;
            if (state == LaneState::Failed) {
                lanes.back().lastResult = "write-fail";
                lanes.back().lastLine = "Com was closed";
            }
        }
        const std::vector<std::string> lines = station::cli::TableLines(lanes, c.width, c.height);
        ASSERT_LE(lines.size(), static_cast<std::size_t>(c.height));
        std::string all = "\n";
        for (const std::string& line : lines) {
            EXPECT_LT(line.size(), static_cast<std::size_t>(c.width)) << line;
            all += line + "\n";
        }
        for (const LaneView& lane : lanes) {
            const std::string cell = std::to_string(lane.number) +
                                     (lane.state == LaneState::Failed    ? " FAILED"
                                      : lane.state == LaneState::Running ? " run 40%"
                                                                         : " wait");
            const bool shown =
                all.find(" " + cell) != std::string::npos || all.find("\n" + cell) != std::string::npos;
            EXPECT_EQ(shown, c.everyLane || lane.state != LaneState::Waiting) << cell << "\n" << all;
        }
        if (c.everyLane) {
            // Room below the cells tells why the failed lanes failed.
            EXPECT_NE(all.find("\n  3 A10K3JQ3: write-fail: Com was closed\n"), std::string::npos) << all;
        } else {
            EXPECT_NE(all.find("\nand 83 waiting\n"), std::string::npos) << all;
        }
    }
}

}  // namespace
}  // namespace station_test
