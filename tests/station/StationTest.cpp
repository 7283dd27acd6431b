// The lane engine against simulated boards on pseudo-terminals: every lane at once, a lane
// that fails beside lanes that finish, boards plugged in and pulled out (links that appear
// and vanish), a glob's new matches, the unit's announcement on a port that stays, the
// operator's start, a records file that cannot be written, and Exit in the middle of runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "image/Sha256.h"
#include "platform/ShutdownRequest.h"
#include "sim/DemoImage.h"
#include "sim/ImageReport.h"
#include "sim/Inverter.h"
#include "station/Station.h"
#include "tests/station/StationTestKit.h"
#include "tests/bootloader/BootloaderTestKit.h"
#include "tests/upgrader/mcu/McuTestKit.h"

namespace station_test {
namespace {

using station::JobName;
using station::LaneState;
using station::Station;

// Gives each test its own folder, DSP image, records path and recorder. A Station built in a test
// body is gone before these members are, so the recorder it reports to outlives it. The records
// file itself is not made here: records is only a path that a test passes on to the station.
class StationTest : public ::testing::Test {
protected:
    // Runs after each test, also one that a failed ASSERT left early, so that a shutdown request
    // does not carry over into the next station in the same process.
    void TearDown() override { platform::ResetShutdown(); }

    // Reads the file anew at each call, so the result depends on when it is asked for: after a
    // verdict or after Stop, not before.
    std::vector<std::string> RecordLines() const { return FileLines(records); }
    // The records file's lines of one lane.
    std::vector<std::string> RecordsOf(int lane) const {
        // Keeps the order of the file, so back() is the lane's latest run. The whole value is
        // compared as text, so lane 1 does not pick up the records of a lane 10.
        std::vector<std::string> lines;
        for (const std::string& line : RecordLines()) {
            if (Field(line, "lane") == std::to_string(lane)) lines.push_back(line);
        }
        return lines;
    }

    // Must stay the first member: members are initialised in the order of their declaration, and
    // image and records both use the folder.
    TempFolder folder;
    // The 30 given here is what the first test meets again as 33 image_blocks in the records;
    // change one and the other has to follow.
    const std::string image = folder.Write("dsp.hex", sim::demo::DspImageText(30));
    const std::string records = folder.Path() + "/records.jsonl";
    Recorder recorder;
};

TEST_F(StationTest, EveryLaneRunsOnceAndItsRecordIsOnTheDiskBeforeItsVerdict) {
    constexpr int kLanes = 4;
    std::vector<std::unique_ptr<Board>> boards;
    std::vector<std::string> ports;
    for (int i = 0; i < kLanes; ++i) {
        boards.push_back(std::make_unique<Board>());
        ports.push_back(boards.back()->sim.SlavePath());
    }
    // Set before Start, so that no lane can reach a verdict while the recorder still has no file
    // to look in. From then on the recorder counts the lane's lines in this file at the very
    // moment it is told of a finished or failed run.
    recorder.CheckRecordsBeforeVerdicts(records);
    // With watch off the station ends by itself once its lanes have run, which is why WaitDone can
    // return here without a Stop.
    Station station(Config(JobName::InverterDsp, ports, image, false, records), recorder);
    std::string error;
    ASSERT_TRUE(station.Start(error)) << error;
    ASSERT_TRUE(station.WaitDone(60000));

    EXPECT_FALSE(recorder.VerdictBeforeRecord());
    // Lanes count from 1 and the vectors from 0, hence lane - 1 for boards and ports: lane 4 is
    // boards[3].
    for (int lane = 1; lane <= kLanes; ++lane) {
        SCOPED_TRACE("lane " + std::to_string(lane));
        EXPECT_TRUE(boards[lane - 1]->Holds(image));
        const std::vector<std::string> lines = RecordsOf(lane);
        // An ASSERT, not an EXPECT, since lines[0] is read right below and an empty result has no
        // such element.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(Field(lines[0], "outcome"), "finished");
        EXPECT_EQ(Field(lines[0], "command"), "inverter-dsp");
        EXPECT_EQ(Field(lines[0], "device"), ports[lane - 1]);
        EXPECT_EQ(Field(lines[0], "station"), "bench-7");
        EXPECT_EQ(Field(lines[0], "image"), image);
        EXPECT_EQ(Field(lines[0], "image_blocks"), "33");
        EXPECT_EQ(Field(lines[0], "exit_status"), "0");
        // The view comes as an optional, tested before it is read. It is a second account of the
        // run, beside the record on the disk, and the two have to agree.
        const std::optional<station::LaneView> view = station.Lane(lane);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->state, LaneState::Finished);
        EXPECT_EQ(view->lastResult, "finished");
        EXPECT_EQ(view->lastLine, "Com was closed");
        EXPECT_EQ(view->barPercent, 100u);
        // The whole log of the lane's run, the job's own lines.
        const std::vector<std::string> log = station.LaneLog(lane);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), ports[lane - 1] + " was opened!");
        // The lines told one by one to the observer and the log kept by the station must be the
        // same, in the same order.
        EXPECT_EQ(recorder.Log(lane), log);
    }
    // The loop looks at one lane at a time; this total also catches a line whose lane is none of
    // the four.
    EXPECT_EQ(RecordLines().size(), static_cast<std::size_t>(kLanes));
}

// The faults of a production line on some lanes; the others finish as if alone.
TEST_F(StationTest, ALaneThatFailsLeavesTheOthersToFinish) {
    // Seven boards, and the three tables below go by the same index: entry i belongs to boards[i]
    // and lane i + 1. A new board needs its entry in ends, causes and atBlocks at the same place.
    sim::BootloaderOptions silent;
    silent.silent = true;
    sim::BootloaderOptions unplugged;
    unplugged.hangupAfterLine = 8;
    sim::BootloaderOptions rejected;
    rejected.dropAckLine = 5;
    std::vector<std::unique_ptr<Board>> boards;
    boards.push_back(std::make_unique<Board>());
    boards.push_back(std::make_unique<Board>(silent));
    boards.push_back(std::make_unique<Board>());
    boards.push_back(std::make_unique<Board>(unplugged));
    boards.push_back(std::make_unique<Board>(rejected));
    boards.push_back(std::make_unique<Board>());
    boards.push_back(std::make_unique<Board>());  // its port held by another program
    // How each lane's run ends; the records' exit status is the station's own (a port
    // refused fails its lane, 1, as every other failure does).
    const std::vector<std::string> ends = {"finished",   "no-answer", "finished",    "write-fail",
                                           "write-fail", "finished",  "port-refused"};
    // And why, in the record and the lane's view: an unplugged adapter and a refused line
    // read apart.
    const std::vector<std::string> causes = {"",
                                             "no answer from the bootloader",
                                             "",
                                             "the port vanished at block 9",  // hung up after line 8
                                             "the device did not acknowledge block 5",
                                             "",
                                             "in use by another program"};
    const std::vector<std::string> atBlocks = {"", "", "", "9", "5", "", ""};
    std::vector<std::string> ports;
    for (const auto& board : boards) ports.push_back(board->sim.SlavePath());
    // The test itself plays the other program on the last port. O_NOCTTY keeps the terminal from
    // becoming the test's controlling one, and O_NONBLOCK keeps the open from waiting for a
    // carrier.
    const int holder = open(ports.back().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // The exclusive lock must be held before Start and until the lanes are done, since closing the
    // descriptor gives it up. LOCK_NB makes a lock already taken fail the test at once instead of
    // hanging it.
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    Station station(Config(JobName::InverterDsp, ports, image, false, records), recorder);
    std::string error;
    ASSERT_TRUE(station.Start(error)) << error;
    ASSERT_TRUE(station.WaitDone(120000));
    for (std::size_t i = 0; i < boards.size(); ++i) {
        const int lane = static_cast<int>(i) + 1;
        SCOPED_TRACE("lane " + std::to_string(lane));
        const bool good = ends[i] == "finished";
        // Checked both ways: a good lane's board holds the image, and a failed lane's board must
        // not, which would mean that the fault did not bite.
        EXPECT_EQ(boards[i]->Holds(image), good);
        EXPECT_EQ(station.Lane(lane)->state, good ? LaneState::Finished : LaneState::Failed);
        EXPECT_EQ(station.Lane(lane)->lastResult, ends[i]);
        const std::vector<std::string> lines = RecordsOf(lane);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(Field(lines[0], "outcome"), ends[i]);
        EXPECT_EQ(Field(lines[0], "exit_status"), good ? "0" : "1");
        EXPECT_EQ(Field(lines[0], "reason"), causes[i]);
        EXPECT_EQ(Field(lines[0], "at_block"), atBlocks[i]);
        // Looks at the failed lanes among the first six, lanes 2, 4 and 5. For the last lane, i +
        // 1 is 7 and equals the size, so its cause is checked in the record alone.
        if (!good && i + 1 < boards.size()) {
            EXPECT_EQ(station.Lane(lane)->lastCause, causes[i]);
        }
    }
    close(holder);
}

// Two paths that do not exist yet. All the plugging happens on the first; the second lane stays
// empty to show that its neighbour's boards start nothing on it.
TEST_F(StationTest, BoardsPluggedInAndPulledOutStartARunEach) {
    LinkFolder links;
    Station station(Config(JobName::InverterDsp, {links.PathOf("usb-FTDI_A1"), links.PathOf("usb-FTDI_B2")},
                           image, true, records),
                    recorder);
    std::string error;
    ASSERT_TRUE(station.Start(error)) << error;
    // No link at the path yet, so the lane waits for one. A path already there at the start gives
    // Idle instead, as another test here shows.
    EXPECT_EQ(station.Lane(1)->state, LaneState::Waiting);

    auto first = std::make_unique<Board>();
    links.Plug("usb-FTDI_A1", first->sim.SlavePath());
    // The condition runs with the recorder's mutex held, so it may use Verdicts and the Locked
    // getters only. Records, Log, Faults or Lanes would take the same mutex again and hang.
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.Verdicts(1, 1); }));
    EXPECT_TRUE(first->Holds(image));
    EXPECT_EQ(station.Lane(1)->state, LaneState::Finished);

    // The board is taken off: the lane waits for the next one, which gets a run of its own.
    links.Pull("usb-FTDI_A1");
    first->sim.Hangup();
    // The next board is plugged in only once the lane is back to Waiting; this fixes the order of
    // states compared at the end. back() has an element to read, since the verdict awaited above
    // means that states of lane 1 were already stored.
    ASSERT_TRUE(recorder.WaitFor([&] {
        return recorder.StatesLocked(1).back() == LaneState::Waiting;
    }));
    auto second = std::make_unique<Board>();
    links.Plug("usb-FTDI_A1", second->sim.SlavePath());
    // Asks for two runs, not one: the count is what tells the second board's verdict from the
    // first's.
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.Verdicts(1, 2); }));
    EXPECT_TRUE(second->Holds(image));

    // A watching station goes on waiting for boards, so the test has to end it before it counts
    // the records.
    station.Stop();
    EXPECT_EQ(RecordsOf(1).size(), 2u);
    EXPECT_EQ(RecordsOf(2).size(), 0u);  // never plugged in
    EXPECT_EQ(station.Lane(2)->runs, 0u);
    // The exact list, three states for each board. The recorder adds an entry at every change it
    // is told of, so a repeated or extra notice would fail this as well as a missing one.
    EXPECT_EQ(recorder.StatesLocked(1),
              (std::vector<LaneState>{LaneState::Waiting, LaneState::Running, LaneState::Finished,
                                      LaneState::Waiting, LaneState::Running, LaneState::Finished}));
}

// The shift's image is read and checked once, at the start: copied over mid-shift, it
// changes neither what the boards get nor what their records say. --image-sha256 locks it.
TEST_F(StationTest, TheImageIsReadOnceForTheShiftAndCanBeLocked) {
    const std::string original = sim::demo::DspImageText(30);
    // The boards are compared with a file, and dsp.hex is about to be overwritten, so the first
    // text is kept under a second name.
    const std::string kept = folder.Write("kept.hex", original);
    // Taken before any overwriting. It serves twice: as the lock given to the station and as the
    // value that both records must show.
    const std::string sha256 = *image::FileSha256(image);
    LinkFolder links;
    station::StationConfig config = Config(JobName::InverterDsp, {links.PathOf("usb-FTDI_A1")}, image, true, records);
    config.imageSha256 = sha256;
    Station station(config, recorder);
    std::string error;
    ASSERT_TRUE(station.Start(error)) << error;
    // Only after Start has returned, by when the station has its image. A station that went back
    // to the file for a run would now flash the 45 text instead of the 30 one.
    folder.Write("dsp.hex", sim::demo::DspImageText(45));
    for (unsigned run = 1; run <= 2; ++run) {
        // A new board in each round, so the second starts empty and can hold the image only if it
        // was sent again. It lives until the lane is Waiting, past the pull and the hangup.
        Board board;
        links.Plug("usb-FTDI_A1", board.sim.SlavePath());
        ASSERT_TRUE(recorder.WaitFor([&] { return recorder.Verdicts(1, run); }));
        EXPECT_TRUE(board.Holds(kept));
        links.Pull("usb-FTDI_A1");
        board.sim.Hangup();
        ASSERT_TRUE(recorder.WaitFor([&] { return recorder.StatesLocked(1).back() == LaneState::Waiting; }));
        if (run == 1) folder.Write("dsp.hex", sim::demo::DspImageText(12));  // and again
    }
    station.Stop();
    for (const std::string& line : RecordsOf(1)) {
        EXPECT_EQ(Field(line, "outcome"), "finished");
        EXPECT_EQ(Field(line, "image_sha256"), sha256);
        // Compared with the text in memory, since the file on the disk has another content by now.
        EXPECT_EQ(Field(line, "image_size"), std::to_string(original.size()));
    }

    // A station locked to another image, or given a damaged one, begins no lane.
    const std::string damaged = folder.Write("damaged.hex", ":1000\n" + original);
    struct Case {
        std::string image, sha256, error;
    };
    // Has the length of a SHA-256 in hex, 64 digits, so it is refused for not matching and not for
    // its form.
    const std::string other(64, 'a');
    const std::vector<Case> cases = {
        {kept, other,
         "the image " + kept + " has the SHA-256 " + sha256 + ", not the " + other + " the station is locked to"},
        {damaged, "", "damaged.hex damaged at line 1: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        Board board;
        // A recorder of its own, as the fixture's already holds the lanes and states of the first
        // station.
        Recorder quiet;
        station::StationConfig refused = Config(JobName::InverterDsp, {board.sim.SlavePath()}, c.image, true);
        refused.imageSha256 = c.sha256;
        Station lockedOut(refused, quiet);
        EXPECT_FALSE(lockedOut.Start(error));
        // rfind from position 0 can match only at the very start, so this tests for a prefix: the
        // second case leaves the end of its message open.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_TRUE(lockedOut.Lanes().empty());
        // The refusal comes before anything is sent: the board has heard no command at all.
        EXPECT_TRUE(board.sim.Heard().empty());
    }
}

TEST_F(StationTest, APathThereAtTheStartWaitsForTheOperator) {
    LinkFolder links;
    Board board;
    // Plugged in before Start, unlike the boards of the tests above. That order alone decides
    // between Idle, which needs the operator, and a run that starts by itself.
    links.Plug("usb-FTDI_A1", board.sim.SlavePath());
    Station station(Config(JobName::InverterDsp, {links.PathOf("usb-FTDI_A1")}, image, true, records),
                    recorder);
    std::string error;
    ASSERT_TRUE(station.Start(error)) << error;
    EXPECT_EQ(station.Lane(1)->state, LaneState::Idle);
    EXPECT_TRUE(board.sim.Heard().empty());

    // There is one port and so one lane, number 1; 2 is the first number past the end.
    EXPECT_EQ(station.StartLane(2), Station::StartResult::NoSuchLane);
    EXPECT_EQ(station.StartLane(1), Station::StartResult::Started);
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.Verdicts(1, 1); }));
    EXPECT_TRUE(board.Holds(image));
    // The board stays: the operator starts it again, and the bootloader takes it from its
    // resume point.
    EXPECT_EQ(station.StartLane(1), Station::StartResult::Started);
    // Verdicts takes Unverified as an end too; otherwise this second run would wait here until the
    // timeout.
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.Verdicts(1, 2); }));
    // It held every line: resumed past the sum check, nothing was compared, and the lane
    // counts the run apart.
    EXPECT_EQ(station.Lane(1)->state, LaneState::Unverified);
    // The first run's count stays as it was: two runs, one finished and one unverified.
    EXPECT_EQ(station.Lane(1)->finished, 1u);
    EXPECT_EQ(station.Lane(1)->unverified, 1u);
    EXPECT_EQ(station.Lane(1)->lastResult, "unverified: resumed-past-check");
    station.Stop();
    EXPECT_EQ(RecordsOf(1).size(), 2u);
    EXPECT_EQ(Field(RecordsOf(1).back(), "unverified_reason"), "resumed-past-check");
    // After Stop the lane still exists, but the answer is Ended rather than NoSuchLane or Started.
    EXPECT_EQ(station.StartLane(1), Station::StartResult::Ended);
}

TEST_F(StationTest, AGlobsNewMatchesBecomeLanesThatStartAtOnce) {
    LinkFolder links;
    Board there;
    links.Plug("usb-FTDI_A1", there.sim.SlavePath());
    // A pattern instead of a path: what it matches at the start gets a lane right away, and later
    // matches are added with the next numbers.
    Station station(Config(JobName::InverterDsp, {links.PathOf("usb-*")}, image, true, records), recorder);
    std::string error;
    ASSERT_TRUE(station.Start(error)) << error;
    ASSERT_EQ(station.Lanes().size(), 1u);
    EXPECT_EQ(station.Lane(1)->port, links.PathOf("usb-FTDI_A1"));

    Board plugged;
    links.Plug("usb-FTDI_B2", plugged.sim.SlavePath());
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.Verdicts(2, 1); }));
    EXPECT_TRUE(plugged.Holds(image));
    EXPECT_EQ(station.Lane(2)->port, links.PathOf("usb-FTDI_B2"));
    EXPECT_TRUE(there.sim.Heard().empty());  // there at the start: not asked for

    // A second link to a device that is a lane already is that lane, as at the start; the
    // watcher tells matches in order, so the next board's lane shows it was passed over.
    links.Plug("usb-FTDI_B2-alias", plugged.sim.SlavePath());
    Board next;
    links.Plug("usb-FTDI_C3", next.sim.SlavePath());
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.Verdicts(3, 1); }));
    // Were the alias taken for a new device, it would have become lane 3 and this port would be on
    // lane 4.
    EXPECT_EQ(station.Lane(3)->port, links.PathOf("usb-FTDI_C3"));
    EXPECT_EQ(station.Lanes().size(), 3u);
    station.Stop();
    EXPECT_EQ(RecordsOf(2).size(), 1u);
    // Lanes 2 and 3 ran once each. Lane 1 was there at the start and nobody started it, so it adds
    // no record.
    EXPECT_EQ(RecordLines().size(), 2u);
}

TEST_F(StationTest, TheByIdFolderComingAndGoingWithItsAdapter) {
    LinkFolder links;
    // Neither the link nor the two folders above it exist at the start. Plug makes the folders
    // together with the link, so the lane has to notice a path whose parents come later.
    const std::string port = links.PathOf("serial/by-id/usb-FTDI_A1");
    Station station(Config(JobName::InverterDsp, {port}, image, true, records), recorder);
    std::string error;
    ASSERT_TRUE(station.Start(error)) << error;
    for (unsigned run = 1; run <= 2; ++run) {
        Board board;
        links.Plug("serial/by-id/usb-FTDI_A1", board.sim.SlavePath());
        ASSERT_TRUE(recorder.WaitFor([&] { return recorder.Verdicts(1, run); }));
        EXPECT_TRUE(board.Holds(image));
        // Takes away the link and both of its folders in one go, where Pull would leave the empty
        // folders behind. The second round then builds the whole path again.
        std::filesystem::remove_all(links.PathOf("serial"));
        board.sim.Hangup();
        ASSERT_TRUE(recorder.WaitFor([&] { return recorder.StatesLocked(1).back() == LaneState::Waiting; }));
    }
    station.Stop();
    EXPECT_EQ(RecordsOf(1).size(), 2u);
}

TEST_F(StationTest, AUnitOnAPortThatStaysStartsWithItsAnnouncement) {
    // The port exists but its socket is empty, so nothing announces itself until PowerUp.
    UnitBoard board(false);
    Station station(Config(JobName::UnitDsp, {board.sim.SlavePath()}, image, true, records), recorder);
    std::string error;
    ASSERT_TRUE(station.Start(error)) << error;
    // Waiting although the path is there: for this job the lane listens for a unit, where an
    // inverter lane in the same place would be Idle.
    EXPECT_EQ(station.Lane(1)->state, LaneState::Waiting);
    for (unsigned run = 1; run <= 2; ++run) {
        // A new board powers up at the same port and, as a real unit does, announces
        // itself once: the lane that heard it hands its port on to the job.
        board.PowerUp(nullptr, 1);
        ASSERT_TRUE(recorder.WaitFor([&] { return recorder.Verdicts(1, run); }));
        // PowerUp makes a new bootloader each time, so this looks at the board of this round and
        // not at lines left from the one before.
        EXPECT_TRUE(board.Holds(image));
        EXPECT_EQ(station.Lane(1)->lastResult, "finished");
    }
    station.Stop();
    const std::vector<std::string> lines = RecordsOf(1);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Field(lines[1], "command"), "unit-dsp");
    EXPECT_EQ(Field(lines[1], "outcome"), "finished");
}

TEST_F(StationTest, TheOperatorStartsALaneThatListensForItsUnit) {
    UnitBoard board(false);
    Station station(Config(JobName::UnitDsp, {board.sim.SlavePath()}, image, true, records), recorder);
    std::string error;
    ASSERT_TRUE(station.Start(error)) << error;
    // The lane is listening, not idle, and the operator's start is still accepted: it begins the
    // run without an announcement.
    EXPECT_EQ(station.StartLane(1), Station::StartResult::Started);
    // No unit in the socket: the job's own connection gives up.
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.Verdicts(1, 1); }));
    EXPECT_EQ(station.Lane(1)->state, LaneState::Failed);
    EXPECT_EQ(station.Lane(1)->lastResult, "no-answer");
    EXPECT_EQ(station.Lane(1)->lastLine, "Can not open serial port");
    station.Stop();
}

TEST_F(StationTest, ARecordThatCannotBeWrittenStopsEveryLaneFromStartingANewBoard) {
    LinkFolder links;
    Station station(Config(JobName::InverterDsp, {links.PathOf("usb-FTDI_A1"), links.PathOf("usb-FTDI_B2")},
                           image, true, "/dev/full"),
                    recorder);
    std::string error;
    ASSERT_TRUE(station.Start(error)) << error;
    Board first;
    links.Plug("usb-FTDI_A1", first.sim.SlavePath());
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.Verdicts(1, 1); }));
    // The board was flashed, but without its record it is a line fault.
    EXPECT_TRUE(first.Holds(image));
    EXPECT_EQ(station.Lane(1)->state, LaneState::Failed);
    EXPECT_EQ(station.Lane(1)->lastResult, "finished, no record");
    const std::string reason =
        "the records file cannot be written (/dev/full: cannot write the record: No space left on device)";
    // A list of exactly one: the fault is told once for the station, not once for each lane it
    // stops.
    EXPECT_EQ(recorder.Faults(), std::vector<std::string>{reason});
    EXPECT_EQ(station.RecordsFault(), reason);

    // With watch too the station ends: the lane that waited says why it starts no board.
    ASSERT_TRUE(station.WaitDone(30000));
    EXPECT_EQ(recorder.Log(2), std::vector<std::string>{"not started: " + reason});
    EXPECT_EQ(station.StartLane(2), Station::StartResult::Ended);
    // Plugged in once the station has ended. The board must stay untouched, which its empty Heard
    // and the lane's zero runs confirm below.
    Board second;
    links.Plug("usb-FTDI_B2", second.sim.SlavePath());
    station.Stop();
    EXPECT_TRUE(second.sim.Heard().empty());
    EXPECT_EQ(station.Lane(2)->runs, 0u);
}

TEST_F(StationTest, AStationThatCannotBeginTouchesNoPort) {
    Board board;
    // Left empty on purpose: the pattern of the last case then has nothing to match.
    LinkFolder links;
    struct Case {
        JobName job;
        std::vector<std::string> ports;
        std::string records;
        bool watch;
        std::string error;
    };
    const std::string port = board.sim.SlavePath();
    const JobName dsp = JobName::InverterDsp;
    // Each entry has one thing wrong and the message expected word for word. The cases about the
    // records file use a good port, so the refusal can only come from the file.
    const std::vector<Case> cases = {
        {dsp, {port}, folder.Path(), false, "records file " + folder.Path() + ": is a folder, not a records file"},
        {dsp, {port}, folder.Path() + "/gone/records.jsonl", false,
         "records file " + folder.Path() + "/gone/records.jsonl: cannot open for appending: No such file or directory"},
        {dsp, {port, port}, "", false, "--port " + port + ": the port is given twice"},
        {dsp, {"COM77"}, "", false, "--port COM77: not a COM name (COM0 to COM29) or a device path"},
        // Each program's own range of COM names.
        {JobName::UnitDsp, {"COM25"}, "", false, "--port COM25: not a COM name (COM0 to COM19) or a device path"},
        {dsp, {"COM0"}, "", false, "--port COM0: no device (SERIAL_COM_MAP can give it one)"},
        {dsp, {"/dev/serial/*/usb-A"}, "", true, "--port /dev/serial/*/usb-A: wildcards only in the last part of the path"},
        {dsp, {links.PathOf("usb-*")}, "", false, "no port matches " + links.PathOf("usb-*")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Each case gets its own recorder, station and error text, so one refusal cannot pass for
        // the next.
        Recorder quiet;
        Station station(Config(c.job, c.ports, image, c.watch, c.records), quiet);
        std::string error;
        EXPECT_FALSE(station.Start(error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(station.Lanes().empty());
    }
    // Asked once after all the cases, as the same board stands behind every entry that names a
    // real port.
    EXPECT_TRUE(board.sim.Heard().empty());
}

// Exit in the middle of runs: every port closed with its settings restored, every record on
// the disk, and the next station's runs resume where the bootloaders stopped.
TEST_F(StationTest, StopEndsEveryRunWithItsRecordAndTheNextRunResumes) {
    // A longer image than the fixture's, and paced lines below, keep the runs going long enough
    // for Stop to land in the middle of them.
    const std::string big = folder.Write("big.hex", sim::demo::DspImageText(400));
    constexpr int kLanes = 3;
    std::vector<std::unique_ptr<Board>> boards;
    std::vector<std::string> ports;
    std::vector<termios> before;
    for (int i = 0; i < kLanes; ++i) {
        boards.push_back(std::make_unique<Board>());
        boards.back()->sim.SetWirePacing(true);
        ports.push_back(boards.back()->sim.SlavePath());
        // Taken before a station opens the port; these are the settings that must be back once it
        // has closed it.
        before.push_back(cli_test::LineSettings(ports.back()));
    }
    {
        Station station(Config(JobName::InverterDsp, ports, big, false, records), recorder);
        std::string error;
        ASSERT_TRUE(station.Start(error)) << error;
        for (const auto& board : boards) {
            // Waits for every board, so that Stop finds each lane in a run that is under way and
            // not one that has yet to begin.
            ASSERT_TRUE(board->sim.WaitHeard(40, 60000));  // well into the data lines
        }
        station.Stop();
        // Asked right after Stop with no wait between: Stop returns only when the runs have ended,
        // so the records can be counted at once.
        EXPECT_TRUE(station.Done());
        for (int lane = 1; lane <= kLanes; ++lane) {
            const std::vector<std::string> lines = RecordsOf(lane);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(Field(lines[0], "outcome"), "interrupted");
            // 130 is the shell's status for a program ended by SIGINT, 128 + 2.
            EXPECT_EQ(Field(lines[0], "exit_status"), "130");
        }
    }
    for (int i = 0; i < kLanes; ++i) {
        const termios after = cli_test::LineSettings(ports[i]);
        EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before[i]));
        EXPECT_EQ(after.c_cflag, before[i].c_cflag);
        EXPECT_EQ(after.c_lflag, before[i].c_lflag);
    }
    // The second station needs the request cleared just as a new test does, and TearDown comes too
    // late for it.
    platform::ResetShutdown();
    std::vector<std::size_t> sentBefore;
    // Each bootloader lives on and keeps adding to one list, so its length now marks where the
    // second run's numbers will begin.
    for (const auto& board : boards) sentBefore.push_back(board->bootloader->DataNumbers().size());
    Recorder again;
    Station station(Config(JobName::InverterDsp, ports, big, false, records), again);
    std::string error;
    ASSERT_TRUE(station.Start(error)) << error;
    ASSERT_TRUE(station.WaitDone(120000));
    for (int i = 0; i < kLanes; ++i) {
        SCOPED_TRACE("lane " + std::to_string(i + 1));
        EXPECT_TRUE(boards[i]->Holds(big));
        const std::vector<int> numbers = boards[i]->bootloader->DataNumbers();
        // The second run began past the first line: only the rest went out.
        ASSERT_GT(numbers.size(), sentBefore[i]);
        // With 35 numbers from the first run, index 35 is the first line of the second. A run from
        // the beginning would show a 1 there. The check above makes sure that this element exists.
        EXPECT_GT(numbers[sentBefore[i]], 1);
        // Both stations write to the same file, so a lane has its interrupted record first and
        // this one last.
        EXPECT_EQ(Field(RecordsOf(i + 1).back(), "outcome"), "finished");
    }
}

// A board for a job: the simulated device, and whether it ends holding what it should.
struct JobBoard {
    std::shared_ptr<sim::Device> device;
    // Called after the run: it holds the bootloader itself, not a copy of its lines, and so sees
    // what was stored in the meantime.
    std::function<bool()> holds;
};

// Captures both values by copy. The function is called long after the factory that made it has
// returned, and the shared pointer keeps the bootloader alive until then.
std::function<bool()> HoldsFile(std::shared_ptr<sim::Bootloader> bootloader, const std::string& file) {
    return [bootloader, file] {
        return sim::CompareWithImage(bootloader->StoredLines(), file) == sim::kHoldsImage;
    };
}

// Each job of both programs, on two lanes at once, through the station.
TEST_F(StationTest, EveryJobOfBothProgramsRunsOnItsLanes) {
    const std::string mcuHex = folder.Write("mcu.hex", sim::demo::McuImageText(20));
    const upgrader::testing::McuImage mcuImage = upgrader::testing::MakeMcuImage(12, 12);
    std::string mot;
    for (const std::string& line : mcuImage.lines) mot += line + "\r\n";
    // Both names get the same text, so the blocks the board must end up with are the same
    // whichever protocol the run uses.
    const std::string newMot = folder.Write("mcu_new.mot", mot);
    const std::string oldMot = folder.Write("mcu_old.mot", mot);
    // Every record outside the module's excluded window, the verification record among them.
    const std::vector<std::string> module = kestrune::testing::ModuleImage({0x1000, 0x14000, 0x1BFFF, 0x20000});
    std::string moduleText;
    for (const std::string& line : module) moduleText += line + "\r\n";
    const std::string moduleFile = folder.Write("module.s28", moduleText);

    // Gives back a factory, not a board: each call makes a new bootloader and inverter, so two
    // lanes of one case share nothing. All is captured by copy, as the arguments are gone when the
    // factory is called.
    auto inverter = [](sim::BootloaderKind kind, uint32_t rateAfter192, auto holds) {
        return [=] {
            auto bootloader = std::make_shared<sim::Bootloader>(kind, sim::BootloaderOptions{});
            sim::Inverter::Options options;
            options.rateAfterBaud192 = rateAfter192;
            return JobBoard{std::make_shared<sim::Inverter>(options, bootloader), holds(bootloader)};
        };
    };
    auto unitMcu = [&](bool legacy) {
        // legacy is copied because it is a parameter of the outer function, which has returned by
        // then. The rest is taken by reference and lives as long as the test.
        return [&, legacy] {
            std::shared_ptr<sim::McuBootloaderBase> mcu;
            if (legacy) {
                mcu = std::make_shared<sim::LegacyMcuBootloader>();
            } else {
                mcu = std::make_shared<sim::NumberedMcuBootloader>();
            }
            auto dsp = std::make_shared<sim::MainDspBootloader>();
            // Holding the right blocks is not enough here: the bootloader must also have been
            // closed by the job.
            return JobBoard{std::make_shared<sim::MainUnit>(sim::MainUnit::Options{}, dsp, mcu),
                            [mcu, blocks = mcuImage.blocks] { return mcu->HoldsExactly(blocks) && mcu->Closed(); }};
        };
    };
    // One row for each way of running a job. command is the name that the record must carry,
    // checked apart from the enum value that selects the job.
    struct Case {
        const char* command;
        JobName job;
        std::function<JobBoard()> board;
        std::string image;
        std::string protocol = "";  // unit-mcu: given, not detected
    };
    const std::vector<Case> cases = {
        {"inverter-dsp", JobName::InverterDsp,
         inverter(sim::BootloaderKind::Dsp, 19200, [&](auto b) { return HoldsFile(b, image); }), image},
        {"inverter-mcu", JobName::InverterMcu,
         inverter(sim::BootloaderKind::Mcu, 9600, [&](auto b) { return HoldsFile(b, mcuHex); }), ""},
        {"inverter-module", JobName::InverterModule,
         inverter(sim::BootloaderKind::Module, 19200,
                  [&](auto b) {
                      // The device must hold exactly entries 1 to 4 of the module text under those
                      // numbers. Entry 0 is not expected among them, and an extra line would fail
                      // the comparison too.
                      return [b, module] {
                          return b->StoredLines() ==
                                 std::map<int, std::string>{{1, module[1]}, {2, module[2]}, {3, module[3]}, {4, module[4]}};
                      };
                  }),
         moduleFile},
        {"unit-dsp", JobName::UnitDsp,
         [&] {
             auto dsp = std::make_shared<sim::MainDspBootloader>();
             return JobBoard{std::make_shared<sim::MainUnit>(sim::MainUnit::Options{}, dsp), HoldsFile(dsp, image)};
         },
         image},
        {"unit-mcu", JobName::UnitMcu, unitMcu(false), ""},  // numbered protocol detected
        {"unit-mcu", JobName::UnitMcu, unitMcu(true), ""},   // legacy protocol detected
        {"unit-mcu", JobName::UnitMcu, unitMcu(true), "", "legacy"},
    };
    // inverter-mcu programs the image beside the program.
    testsupport::ImageFolder beside;
    beside.Write("mcu.hex", FileLines(mcuHex));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Two calls of the factory, so each lane has a device of its own and one lane's lines
        // cannot make up for the other's.
        std::vector<JobBoard> boards = {c.board(), c.board()};
        std::vector<std::unique_ptr<sim::Simulator>> sims;
        std::vector<std::string> ports;
        for (const JobBoard& board : boards) {
            sims.push_back(std::make_unique<sim::Simulator>(board.device));
            ports.push_back(sims.back()->SlavePath());
        }
        // No records path is given, so the records are read from what the recorder was told and
        // not from a file.
        station::StationConfig config = Config(c.job, ports, c.image);
        config.imageNew = newMot;
        config.imageOld = oldMot;
        config.mcuProtocol = c.protocol;
        Recorder seen;
        Station station(config, seen);
        std::string error;
        ASSERT_TRUE(station.Start(error)) << error;
        ASSERT_TRUE(station.WaitDone(120000));
        for (int lane = 1; lane <= 2; ++lane) {
            SCOPED_TRACE("lane " + std::to_string(lane));
            EXPECT_EQ(station.Lane(lane)->state, LaneState::Finished);
            EXPECT_TRUE(boards[lane - 1].holds());
            ASSERT_EQ(seen.Records(lane).size(), 1u);
            EXPECT_EQ(Field(seen.Records(lane)[0], "command"), c.command);
            // A protocol given is taken as it is: no numbered probe reaches a legacy unit.
            if (!c.protocol.empty()) {
                // Of the cases above only the last names a protocol. The test looks at the start
                // of each command heard, on both lanes.
                for (const sim::HeardCommand& heard : sims[static_cast<std::size_t>(lane - 1)]->Heard()) {
                    EXPECT_NE(heard.bytes.rfind("MCU001", 0), 0u) << heard.bytes;
                }
            }
        }
    }
}

}  // namespace
}  // namespace station_test
