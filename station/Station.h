// The lane engine: many boards at once from one PC, each port a lane with a thread of its
// own that runs either program's very job (the code the dialogs and the console front ends
// run, with a job state and dialog operations of the lane's own). A lane's fault, unplug,
// hang or failure never stops or slows another lane. Free of Qt: the console front end and
// the window stand on it alike.
//
// When a lane starts:
//   - without watch: every lane runs once, at once, and then ends;
//   - with watch, again and again, whenever one of these comes:
//       its port path appears (a USB adapter plugged in, udev's by-id link coming up);
//       for the main unit's jobs, while the path is there and the lane is not running,
//       the unit's own announcement ("YSJ", heard at 9600 baud) on a port that stays;
//       the operator: StartLane(n), StartAll().
//     A path that is already there when the station starts is no appearance (no board is
//     flashed that nobody asked for); after a run the lane waits for the path to vanish
//     and come back. A glob's new matches become new lanes, which have just appeared.
//
// Records: with a records file, each run's record is on the disk (fsync) before the lane
// shows its verdict. Once a record cannot be written, no lane starts a new board (lanes
// running finish their boards), RecordsFault() says why, and the lanes end, so that a
// station with watch is Done() too: a board flashed without its record is a line fault.
//
// Threads. Station's functions may be called from any one thread (the front end's). The
// observer is called from the station's threads: a lane's own and its job's (its state,
// its log lines, its record) and the path watcher's (LaneAdded, and the state of a lane
// whose board was taken away). The calls about one lane come one at a time and in order;
// calls about different lanes may come at the same time. An observer must return soon
// and must not call Stop() or the destructor; it may call Lanes(), Lane(), LaneLog(),
// StartLane() and StartAll(). The figures (bar, percent,
// elapsed, remaining) are not pushed: a front end reads Lanes() at its own pace (ten
// times a second at most is plenty), and the jobs never wait for it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "outcome/Outcome.h"
#include "platform/WakeHandle.h"
#include "platform/DescriptorLimit.h"
#include "station/StationConfig.h"

namespace station {

enum class LaneState {
    Idle,      // waits for the operator
    Waiting,   // waits for its board: the path to appear, or the unit's announcement
    Running,
    Finished,  // the last run finished (and its record, if any, is on the disk)
    Failed,    // the last run did not, or its record could not be written
    // The last run finished, but the device did not confirm the image (its record, if
    // any, is on the disk).
    Unverified,
};
const char* LaneStateName(LaneState state);  // "idle", "waiting", "running", ...

enum class LanePhase { None, Connecting, Erasing, Programming };

struct LaneView {
    int number = 0;             // 1, 2, ...
    std::string port;           // as given (a COM name, a path, a glob's match)
    std::string device;         // the device path behind it
    std::string adapterSerial;  // the USB adapter's serial number, when it has one
    LaneState state = LaneState::Idle;
    // The run in progress (or the last one): what its bar and figures show.
    LanePhase phase = LanePhase::None;
    unsigned barPercent = 0;  // 0..100: the erase's pseudo-progress, or blocks written
    uint32_t writtenBlocks = 0;
    uint32_t totalBlocks = 0;
    std::string percentText;    // the job's own percent text
    std::string elapsedText;    // "MM:SS" as the dialog shows it
    std::string remainingText;
    std::string speedText;
    uint32_t runMs = 0;         // how long the run in progress (or the last) took so far
    std::string lastLine;       // the log's newest line
    std::string warning;        // the run's warning line (why it is unverified), or empty
    std::string lastResult;     // the last run's outcome ("finished", "no-answer", ...), or empty
    outcome::Outcome lastEnded;  // the same as a value (Kind::None before the first run)
    std::string lastCause;       // why the last run failed, in a few words; or empty
    unsigned runs = 0;
    unsigned finished = 0;      // runs that finished with their record written
    unsigned unverified = 0;    // runs that finished unconfirmed, their record written
};

// The shift's boards so far, over every lane: the runs, those finished (their record on the
// disk), those finished that the device did not confirm, the others, the yield in percent (0 before the first board) and the boards an hour
// since the station's start.
struct ShiftYield {
    unsigned boards = 0;
    unsigned finished = 0;
    unsigned unverified = 0;
    unsigned failed = 0;
    double percent = 0;
    double perHour = 0;
};
ShiftYield YieldOf(const std::vector<LaneView>& lanes, uint32_t sinceStartMs);
// "15 boards, 12 finished, 3 failed: yield 80.0 %, 42.0 boards/h"; the unverified after the
// finished, once there is one ("..., 12 finished, 1 unverified, 2 failed: ...")
std::string YieldText(const ShiftYield& yield);

class StationObserver {
public:
    virtual ~StationObserver() = default;
    // A lane came into being (at the start, or a glob's new match with watch).
    virtual void LaneAdded(const LaneView& lane) { (void)lane; }
    // Its state changed (a run began, ended, the lane began to wait).
    virtual void LaneChanged(const LaneView& lane) { (void)lane; }
    // One line of a lane's log, oldest first; error lines are the ones that say why a
    // run did not finish (and message boxes).
    virtual void LaneLogLine(int lane, const std::string& text, outcome::Severity severity) {
        (void)lane, (void)text, (void)severity;
    }
    // A run's record, as one JSON object, after it went to the records file (when there
    // is one) and before LaneChanged shows the verdict.
    virtual void LaneRecord(int lane, const std::string& recordJson) { (void)lane, (void)recordJson; }
    // The records file cannot be written: from now on no lane starts a new board.
    virtual void RecordsFault(const std::string& reason) { (void)reason; }
};

class StationImpl;

class Station {
public:
    Station(StationConfig config, StationObserver& observer);
    ~Station();  // Stop()
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Makes the lanes from the ports, opens the records file, starts the watcher and the
    // lanes. False with the reason in plain words when the station cannot begin; then
    // nothing was started and no byte went to any port.
    bool Start(std::string& error);

    // Every lane now, in lane order, with its figures worked out to this moment.
    std::vector<LaneView> Lanes() const;
    std::optional<LaneView> Lane(int number) const;
    // The lane's whole log since its last run began (or its waits' lines), oldest first.
    std::vector<std::string> LaneLog(int number) const;

    enum class StartResult { Started, Running, NoSuchLane, Blocked, Ended };
    // The operator starts lane number now (also a lane that waits for its board).
    StartResult StartLane(int number);
    void StartAll();

    // Every lane stops as the dialogs' Exit does: nothing more goes out, the port is closed
    // and its settings restored, and the next run resumes where the bootloader stopped.
    // Returns once every lane thread has ended and every record is on the disk. While lanes
    // still run it uses the process's shutdown request (platform::RequestShutdown), as Exit
    // does: every wait of the platform returns at once from then on, so a program stops its
    // station when it ends (the destructor stops it too).
    void Stop();
    // True once every lane has ended: without watch, after its one run; with watch, after
    // Stop(), or once a records fault has ended every lane.
    bool Done() const;
    // Waits until Done() or timeoutMs (real milliseconds) pass; Done().
    bool WaitDone(int timeoutMs) const;
    // Woken once Done() (for a front end's wait on its input).
    const platform::WakeHandle& DoneWake() const;

    std::optional<std::string> RecordsFault() const;
    const StationConfig& Config() const { return config_; }
    // After Start: the descriptor limit as the station raised it, and the lanes it has room
    // for under it (a glob's new matches beyond them are refused).
    platform::DescriptorLimit DescriptorLimit() const;
    // The clock tick (platform::TickMs) at which Start began.
    uint32_t StartedMs() const;
    std::size_t LaneCapacity() const;

private:
    StationConfig config_;
    std::unique_ptr<StationImpl> impl_;
};

}  // namespace station
