// kestrune-station's window with real widgets on the offscreen platform, against simulated
// boards on pseudo-terminals: the tiles as lanes run, a failing lane beside finishing
// ones, the log on a click, the operator's starts, the question asked once, a station that
// cannot begin, a records file that cannot be written, and the close that stops every lane.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/lanes/LaneLogDialog.h"
#include "dialogs/lanes/LaneTile.h"
#include "dialogs/lanes/StationLook.h"
#include "dialogs/lanes/StationWindow.h"
#include "platform/SerialDevice.h"
#include "platform/ShutdownRequest.h"
#include "platform/Sound.h"
#include "sim/DemoImage.h"
#include "station/app/StationBoard.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/station/StationTestKit.h"

namespace station_test {
namespace {

using dialogs::MessageBoxRequest;
using dialogs::test::WaitFor;
using station::JobName;
using dialogs::lanes::LaneState;
using dialogs::lanes::LaneTile;
using dialogs::lanes::LookOf;
using dialogs::lanes::StationWindow;

class StationWindowTest : public ::testing::Test {
  protected:
    void TearDown() override { platform::ResetShutdown(); }

    // A window on the station, begun (its question answered by answer) and shown.
    std::unique_ptr<StationWindow> Open(const station::StationConfig& config, bool yes = true, bool answer = true) {
        auto window = std::make_unique<StationWindow>(std::make_unique<station::app::StationBoard>(config));
        window->SetMessageBoxHandler([this, answer](const MessageBoxRequest& request) {
            boxes.push_back(request);
            return answer;
        });
        std::string error;
        begun = window->Begin(yes, error);
        beginError = error;
        if (begun) window->show();
        return window;
    }

    static bool WaitForState(const StationWindow& window, int lane, LaneState state) {
        return WaitFor([&] { return window.Tile(lane) != nullptr && window.Tile(lane)->State() == state; });
    }
    // Every lane shows the verdict of its first run.
    static bool WaitForVerdicts(const StationWindow& window, int lanes) {
        return WaitFor([&] {
            for (int lane = 1; lane <= lanes; ++lane) {
                const LaneTile* tile = window.Tile(lane);
                if (tile == nullptr || tile->Runs() == 0 ||
                    (tile->State() != LaneState::Finished && tile->State() != LaneState::Failed)) {
                    return false;
                }
            }
            return true;
        });
    }
    std::vector<std::string> RecordsOf(int lane) const {
        std::vector<std::string> lines;
        for (const std::string& line : FileLines(records)) {
            if (Field(line, "lane") == std::to_string(lane)) lines.push_back(line);
        }
        return lines;
    }
    static std::vector<std::string> ListTopFirst(const StationWindow& window, int lane) {
        return dialogs::test::ListLines(window.LogDialog(lane)->List());
    }

    TempFolder folder;
    const std::string image = folder.Write("dsp.hex", sim::demo::DspImageText(30));
    // On a paced wire at the test clock's speed, long enough to be seen running.
    const std::string big = folder.Write("big.hex", sim::demo::DspImageText(1500));
    const std::string records = folder.Path() + "/records.jsonl";
    std::vector<MessageBoxRequest> boxes;
    bool begun = false;
    std::string beginError;
};

// How many descriptors of this process are open on path.
std::size_t DescriptorsOn(const std::string& path) {
    std::size_t count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path(), unreadable) == path) ++count;
    }
    return count;
}

std::unique_ptr<Board> PacedBoard() {
    auto board = std::make_unique<Board>();
    board->sim.SetWirePacing(true);
    return board;
}

TEST_F(StationWindowTest, TilesShowEachStateAsTheirLanesRun) {
    LinkFolder links;
    Board there;
    links.Plug("usb-FTDI_A1", there.sim.SlavePath());
    const std::string port = links.PathOf("usb-FTDI_B2");
    auto window = Open(Config(JobName::InverterDsp, {links.PathOf("usb-FTDI_A1"), port}, big, true, records));
    ASSERT_TRUE(begun) << beginError;
    ASSERT_EQ(window->TileCount(), 2u);
    const unsigned soundsBefore = platform::SoundRequests();

    // There at the start: the operator's to start. Not there: waiting for its board.
    const LaneTile* idle = window->Tile(1);
    EXPECT_EQ(idle->StateText(), "IDLE");
    EXPECT_EQ(idle->BandColour(), LookOf(LaneState::Idle).band);
    EXPECT_EQ(idle->PortText().toStdString(), links.PathOf("usb-FTDI_A1"));
    EXPECT_EQ(idle->SerialText(), "no adapter serial number");
    EXPECT_EQ(idle->DetailText(), "Start flashes the board on this port");
    EXPECT_TRUE(idle->StartButton()->isEnabled());
    EXPECT_TRUE(idle->Bar()->isHidden());
    const LaneTile* tile = window->Tile(2);
    EXPECT_EQ(tile->StateText(), "WAITING");
    EXPECT_EQ(tile->BandColour(), LookOf(LaneState::Waiting).band);
    EXPECT_EQ(tile->DetailText(), "waiting for a board");
    EXPECT_TRUE(window->StartAllButton()->isEnabled());

    // The board is plugged in: the tile runs with its bar and figures.
    auto board = PacedBoard();
    links.Plug("usb-FTDI_B2", board->sim.SlavePath());
    ASSERT_TRUE(WaitForState(*window, 2, LaneState::Running));
    EXPECT_EQ(tile->StateText(), "RUNNING");
    EXPECT_EQ(tile->BandColour(), LookOf(LaneState::Running).band);
    EXPECT_FALSE(tile->StartButton()->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return tile->Bar()->value() >= 10 || tile->State() != LaneState::Running; }));
    ASSERT_EQ(tile->State(), LaneState::Running) << "the run ended before its figures were seen";
    EXPECT_TRUE(tile->DetailText().contains(QRegularExpression("^programming: [0-9]+ of 1503 blocks$")))
        << tile->DetailText().toStdString();
    EXPECT_TRUE(tile->Bar()->isVisible());
    EXPECT_TRUE(tile->FiguresText().contains(QRegularExpression("^[0-9]+%   elapsed [0-9:]+   remaining [0-9:]+$")))
        << tile->FiguresText().toStdString();
    EXPECT_EQ(window->Tile(1)->State(), LaneState::Idle);  // the other lane is left alone

    ASSERT_TRUE(WaitForState(*window, 2, LaneState::Finished));
    EXPECT_EQ(tile->StateText(), "FINISHED");
    EXPECT_EQ(tile->BandColour(), LookOf(LaneState::Finished).band);
    EXPECT_TRUE(tile->DetailText().startsWith("finished in ")) << tile->DetailText().toStdString();
    EXPECT_EQ(tile->Bar()->value(), 100);
    EXPECT_EQ(tile->FiguresText(), "boards on this lane: 1, finished: 1");
    EXPECT_EQ(tile->LastLinesText(), "record on the disk: records.jsonl");
    EXPECT_TRUE(board->Holds(big));
    ASSERT_EQ(RecordsOf(2).size(), 1u);
    EXPECT_EQ(Field(RecordsOf(2)[0], "outcome"), "finished");
    // One end sound for the one board.
    EXPECT_EQ(platform::SoundRequests() - soundsBefore, 1u);
    EXPECT_NE(window->CountsText().indexOf("1 finished"), -1) << window->CountsText().toStdString();

    // Taken off: the lane waits for the next board.
    links.Pull("usb-FTDI_B2");
    board->sim.Hangup();
    ASSERT_TRUE(WaitForState(*window, 2, LaneState::Waiting));
    EXPECT_EQ(window->Tile(1)->State(), LaneState::Idle);
    window->close();
    EXPECT_EQ(window->ExitStatus(), 0);
}

// An adapter plugged in that a glob matches: a lane of its own, and a tile for it.
TEST_F(StationWindowTest, AGlobsNewMatchGetsATileAndRuns) {
    LinkFolder links;
    Board there;
    links.Plug("usb-FTDI_A1", there.sim.SlavePath());
    auto window = Open(Config(JobName::InverterDsp, {links.PathOf("usb-*")}, image, true, records));
    ASSERT_TRUE(begun) << beginError;
    ASSERT_EQ(window->TileCount(), 1u);
    Board plugged;
    links.Plug("usb-FTDI_B2", plugged.sim.SlavePath());
    ASSERT_TRUE(WaitFor([&] { return window->TileCount() == 2; }));
    EXPECT_EQ(window->Tile(2)->PortText().toStdString(), links.PathOf("usb-FTDI_B2"));
    ASSERT_TRUE(WaitForState(*window, 2, LaneState::Finished));
    EXPECT_TRUE(plugged.Holds(image));
    EXPECT_EQ(window->Tile(1)->State(), LaneState::Idle);
    window->close();
}

TEST_F(StationWindowTest, AFailingLaneShowsItsLastLinesBesideLanesThatFinish) {
    sim::BootloaderOptions rejected;
    rejected.dropAckLine = 5;
    sim::BootloaderOptions unplugged;
    unplugged.hangupAfterLine = 8;
    std::vector<std::unique_ptr<Board>> boards;
    boards.push_back(std::make_unique<Board>());
    boards.push_back(std::make_unique<Board>(rejected));
    boards.push_back(std::make_unique<Board>());
    boards.push_back(std::make_unique<Board>(unplugged));
    std::vector<std::string> ports;
    for (const auto& board : boards) ports.push_back(board->sim.SlavePath());
    const unsigned soundsBefore = platform::SoundRequests();
    auto window = Open(Config(JobName::InverterDsp, ports, image, false, records));
    ASSERT_TRUE(begun) << beginError;
    ASSERT_TRUE(WaitForVerdicts(*window, 4));
    window->RefreshNow();

    const std::vector<bool> good = {true, false, true, false};
    for (int lane = 1; lane <= 4; ++lane) {
        SCOPED_TRACE("lane " + std::to_string(lane));
        const LaneTile* tile = window->Tile(lane);
        const LaneState state = good[lane - 1] ? LaneState::Finished : LaneState::Failed;
        EXPECT_EQ(tile->State(), state);
        EXPECT_EQ(tile->BandColour(), LookOf(state).band);
        EXPECT_FALSE(tile->StartButton()->isEnabled());  // without --watch each lane runs once
        EXPECT_EQ(boards[lane - 1]->Holds(image), good[lane - 1]);
        if (good[lane - 1]) {
            EXPECT_EQ(tile->LastLinesText(), "record on the disk: records.jsonl");
            continue;
        }
        EXPECT_EQ(tile->StateText(), "FAILED");
        // The outcome as the record names it, and its cause: a refused line and an
        // unplugged adapter read apart.
        EXPECT_TRUE(tile->DetailText().startsWith("write-fail after ")) << tile->DetailText().toStdString();
        const char* cause = lane == 2 ? ": the device did not acknowledge block 5" : ": the port vanished at block 9";
        EXPECT_TRUE(tile->DetailText().endsWith(cause)) << tile->DetailText().toStdString();
        EXPECT_EQ(tile->FiguresText(), "boards on this lane: 1, finished: 0");
        // The reason, not only the port's closing that follows it.
        const std::vector<std::string> log = window->Board().LaneLog(lane);
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log.back(), "Com was closed");
        EXPECT_EQ(tile->LastLinesText().toStdString(), log[log.size() - 2] + "\n" + log.back());
        EXPECT_EQ(log[log.size() - 2], "Write fail!");
    }
    EXPECT_EQ(platform::SoundRequests() - soundsBefore, 2u);
    EXPECT_NE(window->CountsText().indexOf("2 finished"), -1) << window->CountsText().toStdString();
    EXPECT_NE(window->CountsText().indexOf("2 failed"), -1) << window->CountsText().toStdString();
    EXPECT_FALSE(window->StartAllButton()->isEnabled());
    // The last lane ends just after its verdict was told: the note follows once it has.
    ASSERT_TRUE(WaitFor([&] { return !window->NoteText().isEmpty(); }));
    EXPECT_EQ(window->NoteText(), "Every lane has run its board: close the window to end.");
    window->close();
    EXPECT_EQ(window->ExitStatus(), 1);
}

// The operator's starts: one tile's Start, then "Start all"; and the log of a lane on a
// click, kept up to date while its run goes on.
TEST_F(StationWindowTest, StartButtonsStartTheirLanesAndAClickShowsTheWholeLog) {
    LinkFolder links;
    std::vector<std::unique_ptr<Board>> boards;
    std::vector<std::string> ports;
    for (const char* name : {"usb-FTDI_A1", "usb-FTDI_B2", "usb-FTDI_C3"}) {
        boards.push_back(PacedBoard());
        links.Plug(name, boards.back()->sim.SlavePath());
        ports.push_back(links.PathOf(name));
    }
    auto window = Open(Config(JobName::InverterDsp, ports, big, true, records));
    ASSERT_TRUE(begun) << beginError;
    for (int lane = 1; lane <= 3; ++lane) EXPECT_EQ(window->Tile(lane)->State(), LaneState::Idle);

    // Lane 2's Start: that lane alone, and no log opens for the button's click.
    QTest::mouseClick(window->Tile(2)->StartButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitForState(*window, 2, LaneState::Running));
    EXPECT_EQ(window->LogDialog(2), nullptr);
    EXPECT_EQ(window->NoteText(), "Lane 2 started.");
    EXPECT_EQ(window->Tile(1)->State(), LaneState::Idle);
    EXPECT_EQ(window->Tile(3)->State(), LaneState::Idle);

    // A click on the running tile: its log so far, newest on top, then every new line.
    QTest::mouseClick(window->Tile(2), Qt::LeftButton);
    ASSERT_NE(window->LogDialog(2), nullptr);
    EXPECT_TRUE(window->LogDialog(2)->isVisible());
    EXPECT_NE(window->LogDialog(2)->HeadingText().indexOf(QString::fromStdString(ports[1])), -1);
    ASSERT_TRUE(WaitFor([&] { return !ListTopFirst(*window, 2).empty(); }));
    EXPECT_EQ(ListTopFirst(*window, 2).back(), ports[1] + " was opened!");
    ASSERT_TRUE(WaitForState(*window, 2, LaneState::Finished));
    ASSERT_TRUE(WaitFor([&] { return ListTopFirst(*window, 2).size() == window->Board().LaneLog(2).size(); }));
    std::vector<std::string> log = window->Board().LaneLog(2);
    std::reverse(log.begin(), log.end());
    EXPECT_EQ(ListTopFirst(*window, 2), log);
    EXPECT_EQ(log.front(), "Com was closed");
    window->LogDialog(2)->close();

    // "Start all": every lane that is not running, lane 2 again with its board still there.
    ASSERT_TRUE(window->StartAllButton()->isEnabled());
    QTest::mouseClick(window->StartAllButton(), Qt::LeftButton);
    // Lane 2's board held every line: resumed past the sum check, it ends unverified.
    auto endedAs = [](int lane) { return lane == 2 ? LaneState::Unverified : LaneState::Finished; };
    ASSERT_TRUE(WaitFor([&] {
        for (int lane = 1; lane <= 3; ++lane) {
            const unsigned runs = lane == 2 ? 2 : 1;
            if (window->Tile(lane)->Runs() < runs || window->Tile(lane)->State() != endedAs(lane)) return false;
        }
        return true;
    }));
    for (int lane = 1; lane <= 3; ++lane) {
        SCOPED_TRACE("lane " + std::to_string(lane));
        EXPECT_TRUE(boards[lane - 1]->Holds(big));
        EXPECT_EQ(RecordsOf(lane).size(), lane == 2 ? 2u : 1u);
    }
    // An amber tile of its own, the warning among its last lines, counted apart.
    EXPECT_EQ(window->Tile(2)->StateText(), "UNVERIFIED");
    EXPECT_EQ(window->Tile(2)->BandColour(), QColor(0xf2, 0x8c, 0x00));
    EXPECT_NE(window->Tile(2)->LastLinesText().indexOf("resumed past the sum check"), -1);
    EXPECT_EQ(window->Tile(2)->FiguresText(), "boards on this lane: 2, finished: 1, unverified: 1");
    EXPECT_NE(window->CountsText().indexOf("1 unverified"), -1);
    EXPECT_NE(window->CountsText().indexOf("0 failed"), -1);
    window->close();
    EXPECT_EQ(window->ExitStatus(), 3);
}

// The close box (and Exit by a signal, which closes the window): every lane stops as Exit
// does, its port closed with its settings restored and its record on the disk.
TEST_F(StationWindowTest, ClosingTheWindowStopsEveryLaneWithItsRecordOnTheDisk) {
    PacedBoards paced(3);
    std::vector<std::string> ports;
    for (const auto& board : paced.boards) ports.push_back(board->sim.SlavePath());
    std::vector<std::size_t> held;  // the simulator's own descriptors on each port
    for (const std::string& port : ports) held.push_back(DescriptorsOn(port));
    auto window = Open(Config(JobName::InverterDsp, ports, big, false, records));
    ASSERT_TRUE(begun) << beginError;
    ASSERT_TRUE(paced.WaitHeard(40));
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(window->Stopped());
    EXPECT_TRUE(window->Board().Done());
    EXPECT_EQ(window->ExitStatus(), 1);
    ExpectRecords(records, 3, "interrupted");
    paced.ExpectSettingsRestored();
    for (int lane = 1; lane <= 3; ++lane) {
        SCOPED_TRACE("lane " + std::to_string(lane));
        EXPECT_EQ(RecordsOf(lane).size(), 1u);
        EXPECT_FALSE(paced.boards[lane - 1]->Holds(big));
        EXPECT_EQ(window->Tile(lane)->State(), LaneState::Failed);
        EXPECT_TRUE(window->Tile(lane)->DetailText().startsWith("interrupted after "));
    }
    // Nothing more goes out once the window is closed: the station holds no descriptor on
    // any port (only the simulator's own is left), and a fence written now is heard after
    // every line the station wrote before its close, and last.
    for (int i = 0; i < 3; ++i) {
        sim::Simulator& sim = paced.boards[i]->sim;
        SCOPED_TRACE(sim.SlavePath());
        EXPECT_EQ(DescriptorsOn(sim.SlavePath()), held[i]);
        const std::size_t before = sim.Heard().size();
        platform::SerialDevice fence;
        ASSERT_EQ(fence.Open(sim.SlavePath()), 0) << fence.LastError();
        ASSERT_EQ(fence.Write("FENCE\r", 6), 0);
        ASSERT_TRUE(WaitFor([&] {
            const std::vector<sim::HeardCommand> heard = sim.Heard();
            return heard.size() > before && heard.back().bytes == "FENCE\r";
        }));
        fence.Close();
        const std::vector<sim::HeardCommand> heard = sim.Heard();
        EXPECT_EQ(std::count_if(heard.begin(), heard.end(),
                                [](const sim::HeardCommand& c) { return c.bytes == "FENCE\r"; }),
                  1);
    }
}

// Boards being flashed are not stopped by a slip of the hand: closing asks first, and No
// leaves every lane running.
TEST_F(StationWindowTest, ClosingWithBoardsRunningAsksFirst) {
    PacedBoards paced(2);
    std::vector<std::string> ports;
    for (const auto& board : paced.boards) ports.push_back(board->sim.SlavePath());
    auto window = Open(Config(JobName::InverterDsp, ports, big, false, records));
    ASSERT_TRUE(begun) << beginError;
    ASSERT_TRUE(paced.WaitHeard(10));
    bool answer = false;
    boxes.clear();
    window->SetMessageBoxHandler([&](const MessageBoxRequest& request) {
        boxes.push_back(request);
        return answer;
    });
    EXPECT_FALSE(window->close());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].yesNo);
    EXPECT_EQ(boxes[0].text,
              "2 boards are being flashed. Stop every lane now? Each stopped board resumes where it stopped on "
              "its next run.");
    EXPECT_FALSE(window->Stopped());
    const std::size_t heard = paced.boards[0]->sim.Heard().size();
    ASSERT_TRUE(paced.boards[0]->sim.WaitHeard(heard + 5, 60000));  // still flashing
    answer = true;
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(window->Stopped());
    ExpectRecords(records, 2, "interrupted");
}

// 24 lanes on a 1366x768 screen: the tiles wrap at the window's width, "Start all" and every
// tile in sight across.
TEST_F(StationWindowTest, TwentyFourLanesFitAScreenOf1366) {
    LinkFolder links;
    std::vector<std::string> ports;
    for (int n = 1; n <= 24; ++n) ports.push_back(links.PathOf("usb-FTDI_A" + std::to_string(n)));
    auto window = Open(Config(JobName::InverterDsp, ports, image, true, records));
    ASSERT_TRUE(begun) << beginError;
    window->resize(1366, 768);
    ASSERT_TRUE(WaitFor([&] { return window->width() <= 1366; }));
    QApplication::processEvents();
    for (int lane = 1; lane <= 24; ++lane) {
        SCOPED_TRACE(lane);
        const LaneTile* tile = window->Tile(lane);
        ASSERT_NE(tile, nullptr);
        EXPECT_LE(tile->mapTo(window.get(), QPoint(tile->width(), 0)).x(), window->width());
    }
    const QPushButton* startAll = window->StartAllButton();
    EXPECT_LE(startAll->mapTo(window.get(), QPoint(startAll->width(), 0)).x(), window->width());
    // Narrower still, the rows wrap again.
    window->resize(700, 768);
    QApplication::processEvents();
    for (int lane = 1; lane <= 24; ++lane) {
        const LaneTile* tile = window->Tile(lane);
        EXPECT_LE(tile->mapTo(window.get(), QPoint(tile->width(), 0)).x(), window->width()) << lane;
    }
}

TEST_F(StationWindowTest, ARecordsFileThatCannotBeWrittenStopsTheLanesAndSaysWhy) {
    LinkFolder links;
    auto window = Open(Config(JobName::InverterDsp, {links.PathOf("usb-FTDI_A1"), links.PathOf("usb-FTDI_B2")}, image,
                              true, "/dev/full"));
    ASSERT_TRUE(begun) << beginError;
    EXPECT_EQ(window->FaultText(), "");
    Board first;
    links.Plug("usb-FTDI_A1", first.sim.SlavePath());
    ASSERT_TRUE(WaitFor([&] { return !window->FaultText().isEmpty(); }));
    ASSERT_TRUE(WaitForState(*window, 1, LaneState::Failed));
    EXPECT_TRUE(first.Holds(image));  // flashed, but without its record: a line fault
    EXPECT_TRUE(window->Tile(1)->DetailText().startsWith("finished, no record after "))
        << window->Tile(1)->DetailText().toStdString();
    EXPECT_TRUE(window->FaultText().startsWith(
        "STOPPED: the records file cannot be written (/dev/full: cannot write the record: No space left on device)"))
        << window->FaultText().toStdString();
    EXPECT_FALSE(window->StartAllButton()->isEnabled());
    EXPECT_FALSE(window->Tile(1)->StartButton()->isEnabled());
    EXPECT_FALSE(window->Tile(2)->StartButton()->isEnabled());

    Board second;
    links.Plug("usb-FTDI_B2", second.sim.SlavePath());
    ASSERT_TRUE(WaitFor([&] { return window->Tile(2)->LastLinesText().startsWith("not started: "); }));
    EXPECT_EQ(window->Tile(2)->Runs(), 0u);
    EXPECT_TRUE(second.sim.Heard().empty());
    window->close();
    EXPECT_EQ(window->ExitStatus(), 1);
}

// The main unit's dialog asks before each run; the station asks once for every lane.
TEST_F(StationWindowTest, TheDialogsQuestionIsAskedOnceAtTheStart) {
    UnitBoard first, second;
    const auto config = Config(JobName::UnitDsp, {first.sim.SlavePath(), second.sim.SlavePath()}, image, false, records);
    const MessageBoxRequest question{"You will update firmware, are you sure?", "kestrune-station", true};
    {
        auto window = Open(config, false, false);
        EXPECT_FALSE(begun);
        EXPECT_EQ(beginError, "not confirmed");
        EXPECT_EQ(window->ExitStatus(), 1);
        EXPECT_FALSE(window->Board().Begun());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, question.text);
        EXPECT_TRUE(boxes[0].yesNo);
    }
    EXPECT_TRUE(FileLines(records).empty());
    boxes.clear();
    auto window = Open(config, false, true);
    ASSERT_TRUE(begun) << beginError;
    ASSERT_TRUE(WaitForVerdicts(*window, 2));
    EXPECT_EQ(boxes.size(), 1u);
    for (int lane = 1; lane <= 2; ++lane) EXPECT_EQ(window->Tile(lane)->State(), LaneState::Finished);
    EXPECT_TRUE(first.Holds(image));
    EXPECT_TRUE(second.Holds(image));
    // --yes: no question at all.
    window->close();
    boxes.clear();
    platform::ResetShutdown();
    UnitBoard third;
    auto yes = Open(Config(JobName::UnitDsp, {third.sim.SlavePath()}, image, false, records), true);
    ASSERT_TRUE(begun) << beginError;
    ASSERT_TRUE(WaitForVerdicts(*yes, 1));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(third.Holds(image));
}

TEST_F(StationWindowTest, AStationThatCannotBeginSaysWhyInABoxAndTouchesNoPort) {
    Board board;
    const std::string port = board.sim.SlavePath();
    struct Case {
        std::vector<std::string> ports;
        std::string records;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{port, port}, "", "--port " + port + ": the port is given twice"},
        {{port}, folder.Path() + "/gone/records.jsonl",
         "records file " + folder.Path() + "/gone/records.jsonl: cannot open for appending: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        boxes.clear();
        auto window = Open(Config(JobName::InverterDsp, c.ports, image, false, c.records));
        EXPECT_FALSE(begun);
        EXPECT_EQ(beginError, c.error);
        EXPECT_EQ(window->ExitStatus(), 2);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "The station cannot begin: " + c.error);
        EXPECT_FALSE(boxes[0].yesNo);
        EXPECT_EQ(window->TileCount(), 0u);
    }
    EXPECT_TRUE(board.sim.Heard().empty());
}

}  // namespace
}  // namespace station_test
