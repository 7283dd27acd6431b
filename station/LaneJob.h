// One board's run on a lane: the program's own job with a job state and dialog operations
// of the lane's own, so that lanes share nothing a job writes. The station adds no protocol
// of its own: a LaneJob only sets the job up as the program's console front end does, runs
// it on the calling thread and says how it ended.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "outcome/Outcome.h"
#include "runs/RunState.h"
#include "station/StationConfig.h"

namespace upgrader {
class SerialPort;
}

namespace station {

// Where the job's calls on its dialog go: the lane.
class LaneSink {
public:
    virtual ~LaneSink() = default;
    // A log line, or a message box's text (an error: a line that says why a run fails).
    virtual void Log(const std::string& text, outcome::Severity severity) = 0;
    // The dialogs' two progress timers (EraseTimer 1, ProgramTimer 2).
    virtual void StartTimer(int id, uint32_t periodMs) = 0;
    virtual void StopTimer(int id) = 0;
};

// How a run ended (as the job set it), and what its record keeps of the image and the device.
struct JobEnd {
    outcome::Outcome ended;
    std::string image;
    std::optional<std::string> imageSha256;
    uint32_t imageBlocks = 0;
    uint32_t writtenBlocks = 0;
    std::optional<uint16_t> deviceSum;
    std::string cause;               // why it failed, as the job told it
    std::optional<uint32_t> atBlock;  // the block it stopped at
};

class LaneJob {
public:
    virtual ~LaneJob() = default;
    // Runs one board on port (a COM name or a device path) on the calling thread.
    virtual JobEnd Run(const std::string& port) = 0;
    // Exit, from any thread: nothing more goes out and the run ends promptly.
    virtual void Stop() = 0;
    // The job state's progress fields, readable from any thread while the job lives.
    virtual runs::RunState& Progress() = 0;
};

// The job of config.job, reporting to sink. One per run. announced: the port on which the
// main unit has just announced itself, open at its boot rate, for the unit's jobs to go on
// from (a unit announces itself only once).
std::unique_ptr<LaneJob> MakeLaneJob(const StationConfig& config, LaneSink& sink,
                                     std::unique_ptr<upgrader::SerialPort> announced = nullptr);
// Each program's jobs, in a file of their own (the two programs never meet in one).
std::unique_ptr<LaneJob> MakeKestruneJob(const StationConfig& config, LaneSink& sink);
std::unique_ptr<LaneJob> MakeUpgraderJob(const StationConfig& config, LaneSink& sink,
                                         std::unique_ptr<upgrader::SerialPort> announced);
std::string UpgraderQuestion(JobName job);

// The image every lane of the station is to flash, checked as the job checks it before it
// opens a port: its path (empty for unit-mcu, whose image follows from the unit) and, when
// it cannot be flashed, the job's own words for why.
struct StationImage {
    std::string path;
    std::string refusal;
};
StationImage CheckStationImage(const StationConfig& config);
StationImage KestruneStationImage(const StationConfig& config);
StationImage UpgraderStationImage(const StationConfig& config);

}  // namespace station
