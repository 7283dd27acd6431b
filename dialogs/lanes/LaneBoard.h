// The lanes as the station's window sees them: what it shows of each lane, what it tells
// the board to do, and what the board tells it back. Free of Qt and of the station: the
// window (dialogs/lanes/) stands on this alone, and kestrune-station hands it its station
// through this port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "outcome/Outcome.h"

namespace dialogs::lanes {

enum class LaneState {
    Idle,      // waits for the operator
    Waiting,   // waits for its board
    Running,
    Finished,  // the last run finished (and its record, if any, is on the disk)
    Failed,    // the last run did not, or its record could not be written
    // The last run finished, but the device did not confirm the image (its record, if
    // any, is on the disk).
    Unverified,
};

enum class LanePhase { None, Connecting, Erasing, Programming };

// One lane now, with its figures worked out to this moment.
struct LaneView {
    int number = 0;             // 1, 2, ...
    std::string port;           // as given (a COM name, a path, a glob's match)
    std::string device;         // the device path behind it
    std::string adapterSerial;  // the USB adapter's serial number, when it has one
    LaneState state = LaneState::Idle;
    std::string stateName;      // "idle", "waiting", ... as the records and the console name it
    // The run in progress (or the last one): what its bar and figures show.
    LanePhase phase = LanePhase::None;
    unsigned barPercent = 0;  // 0..100
    uint32_t writtenBlocks = 0;
    uint32_t totalBlocks = 0;
    std::string percentText;  // the job's own percent text
    std::string elapsedText;  // "MM:SS"
    std::string remainingText;
    uint32_t runMs = 0;         // how long the run in progress (or the last) took so far
    std::string lastLine;       // the log's newest line
    std::string warning;        // the run's warning line (why it is unverified), or empty
    std::string lastResult;     // the last run's outcome ("finished", "no-answer", ...), or empty
    std::string lastCause;      // why it failed ("the port vanished at block 100"), or empty
    outcome::Outcome lastEnded;  // the same as a value (Kind::None before the first run)
    unsigned runs = 0;
    unsigned finished = 0;      // runs that finished with their record written
    unsigned unverified = 0;    // runs that finished unconfirmed, their record written
};

// What the window's header says of the station.
struct BoardHeading {
    std::string job;          // the job's name on the command line
    std::string image;        // what is flashed, in words
    std::string stationName;  // "station" of each record
    std::string recordsPath;  // empty without a records file
    bool watch = false;       // lanes start whenever their boards come
};

// The program's exit statuses, which the window ends with.
struct ExitStatuses {
    int finished;     // closed, no lane's last run failed and every record written
    int failed;       // a last run failed, a record was not written, or the question was answered No
    int cannotBegin;  // the station cannot begin
    int interrupted;  // a signal closed the window
    int unverified;   // closed, every lane's last run finished, not every one confirmed
};

// What the board tells, from its own threads (a lane's, its job's, the path watcher's):
// the calls about one lane come one at a time and in order, about different lanes at the
// same time. They must return soon and not call Stop().
class LaneEvents {
  public:
    virtual ~LaneEvents() = default;
    virtual void LaneAdded(const LaneView& lane) { (void)lane; }
    virtual void LaneChanged(const LaneView& lane) { (void)lane; }
    virtual void LaneLogLine(int lane, const std::string& text, outcome::Severity severity) {
        (void)lane, (void)text, (void)severity;
    }
    // A run's record as one JSON object, once it is on the disk and before its verdict.
    virtual void LaneRecord(int lane, const std::string& recordJson) { (void)lane, (void)recordJson; }
    // The records file cannot be written: from now on no lane starts a new board.
    virtual void RecordsFault(const std::string& reason) { (void)reason; }
};

// The lanes behind the window. Called from the window's thread only.
class LaneBoard {
  public:
    virtual ~LaneBoard() = default;

    virtual BoardHeading Heading() const = 0;
    virtual ExitStatuses Statuses() const = 0;
    // The question the job asks before a run ("are you sure?"), asked once for every lane;
    // empty when it asks none.
    virtual std::string StartQuestion() const = 0;

    // Makes the lanes and starts them, telling events from now on; the question, if any, has
    // been answered yes. False with the reason in plain words when the board cannot begin:
    // then nothing was started and no byte went to any port.
    virtual bool Begin(LaneEvents& events, std::string& error) = 0;
    virtual bool Begun() const = 0;

    // Every lane, in lane order; one lane; its whole log since its last run began, oldest first.
    virtual std::vector<LaneView> Lanes() const = 0;
    virtual std::optional<LaneView> Lane(int number) const = 0;
    virtual std::vector<std::string> LaneLog(int number) const = 0;

    enum class StartResult { Started, Running, NoSuchLane, Blocked, Ended };
    virtual StartResult StartLane(int number) = 0;
    virtual void StartAll() = 0;

    // Every lane stops as the dialogs' Exit does; returns once every lane has ended and
    // every record is on the disk.
    virtual void Stop() = 0;
    // Every lane has ended (without watch after its one run).
    virtual bool Done() const = 0;
    virtual std::optional<std::string> RecordsFault() const = 0;
};

}  // namespace dialogs::lanes
