// One lane of the station: a port, a thread that waits for the lane's board and runs the
// job on it, and what the lane shows. Inside the engine only (Station.h is the interface).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "console/ConsoleRun.h"
#include "runs/JobThread.h"
#include "station/Announcement.h"
#include "station/LaneJob.h"
#include "station/LaneProgress.h"
#include "station/Station.h"

namespace station {

// What a lane needs of its station.
class LaneHost {
public:
    virtual ~LaneHost() = default;
    virtual const StationConfig& Config() const = 0;
    virtual StationObserver& Observer() = 0;
    // Set once a record could not be written: no lane starts a new board.
    virtual std::optional<std::string> RecordsFault() const = 0;
    // Appends the record to the records file (if there is one), on the disk when it
    // returns; the reason when it is not.
    virtual std::optional<std::string> WriteRecord(const std::string& json) = 0;
    virtual void LaneEnded() = 0;
};

class Lane final : public LaneSink {
public:
    // present: whether the path is there as the lane begins; appeared: it has just come
    // (a glob's new match), so with watch the lane starts at once.
    Lane(int number, std::string port, std::string device, bool present, bool appeared,
         LaneHost& host);
    ~Lane() override;  // joins
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    void Begin();  // starts the lane's thread
    // Instead of Begin: the lane cannot run; it says why and ends.
    void Refuse(const std::string& reason);
    void Join();

    int Number() const { return number_; }
    const std::string& Device() const { return device_; }

    // The path watcher's news (its thread).
    void PathChanged(bool present);
    void FolderChanged();

    Station::StartResult OperatorStart();
    // The station's state changed (a records fault): the lane looks again at once.
    void Wake();
    // Exit: the lane stops waiting, its job stops sending and ends; no new run begins.
    void RequestStop();

    LaneView View();
    std::vector<std::string> Log() const;

    // LaneSink: the job's calls, from the job's threads.
    void Log(const std::string& text, outcome::Severity severity) override;
    void StartTimer(int id, uint32_t periodMs) override;
    void StopTimer(int id) override;

private:
    enum class Trigger { Stop, Faulted, Operator, Appeared, Announced };

    void Loop();
    Trigger WaitForTrigger();
    // After a path appears: udev gives the device its group and mode just after creating
    // it, and another program may probe a new port for a moment. Waits (on the watcher's
    // news, at most kSettleMs) until the port can be had; the run reports it if it cannot.
    void SettleAccess();
    void RunBoard();
    // The board's whole log, stamped, in a file of its own (--log-dir): its path, or empty.
    std::string WriteBoardLog(const console::RunRecord& record);
    LaneView ViewLocked(uint32_t nowMs);
    void Changed();

    const int number_;
    const std::string port_;
    const std::string device_;
    LaneHost& host_;
    const bool unitJob_;
    AnnouncementListener listener_;

    std::mutex observerMutex_;  // taken before mutex_, never while holding it
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    runs::JobThread thread_;  // the lane's thread: it waits for its boards and runs their jobs
    bool begun_ = false;
    bool ended_ = false;  // the lane's thread has left its loop (without watch: its one run)
    bool stopping_ = false;
    bool operatorStart_ = false;
    bool present_ = false;
    uint64_t appearances_ = 0;
    uint64_t seenAppearances_ = 0;
    uint64_t folderChanges_ = 0;
    LaneState state_ = LaneState::Idle;
    std::string adapterSerial_;
    std::vector<std::string> log_;
    std::vector<uint32_t> logMs_;  // when each line came, on the clock
    std::string lastResult_;
    outcome::Outcome lastEnded_;
    std::string lastCause_;
    unsigned runs_ = 0;
    unsigned finished_ = 0;
    unsigned unverified_ = 0;
    std::string warning_;  // the run's last warning line
    bool running_ = false;
    uint32_t runStartMs_ = 0;
    uint32_t runEndMs_ = 0;
    LanePhase lastPhase_ = LanePhase::None;
    std::shared_ptr<LaneJob> job_;
    LaneProgress progress_;
    // The lane's thread only: the port on which the unit just announced itself, for its job.
    std::unique_ptr<upgrader::SerialPort> announced_;
};

}  // namespace station
