/*
 * Translates between the station's own lane types and the window's: starts, stops and queries go
 * in, lane views and events come out. There is no Station until Begin builds one; before that the
 * queries answer with empty values, a start reports no such lane and Stop does nothing, while the
 * heading and the question need only the configuration. Once begun, the window gets lanes two
 * ways, by asking for them and through Observer's calls, and both pass through ShownLane so that
 * they agree.
 */
#include "station/app/StationBoard.h"

#include <filesystem>
#include <utility>

#include "console/ExitStatus.h"

namespace station::app {
namespace {

namespace lanes = dialogs::lanes;

lanes::LaneState ShownState(LaneState state) {
    // With no default label, a compiler can warn when LaneState gains a value; until it is mapped
    // here, such a lane shows as Idle.
    switch (state) {
        case LaneState::Idle: return lanes::LaneState::Idle;
        case LaneState::Waiting: return lanes::LaneState::Waiting;
        case LaneState::Running: return lanes::LaneState::Running;
        case LaneState::Finished: return lanes::LaneState::Finished;
        case LaneState::Failed: return lanes::LaneState::Failed;
        case LaneState::Unverified: return lanes::LaneState::Unverified;
    }
    return lanes::LaneState::Idle;
}

lanes::LanePhase ShownPhase(LanePhase phase) {
    switch (phase) {
        case LanePhase::None: return lanes::LanePhase::None;
        case LanePhase::Connecting: return lanes::LanePhase::Connecting;
        case LanePhase::Erasing: return lanes::LanePhase::Erasing;
        case LanePhase::Programming: return lanes::LanePhase::Programming;
    }
    return lanes::LanePhase::None;
}

std::string FileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// What the header says is flashed: the files named, or the dialog's own.
std::string ImageText(const StationConfig& config) {
    // This job has two images and ignores config.image. Each name falls back on its own: imageNew
    // "/srv/a.mot" with an empty imageOld gives "a.mot or mcu_old.mot, by the protocol the unit
    // speaks".
    if (config.job == JobName::UnitMcu) {
        const std::string fresh = config.imageNew.empty() ? "mcu_new.mot" : FileName(config.imageNew);
        const std::string old = config.imageOld.empty() ? "mcu_old.mot" : FileName(config.imageOld);
        return fresh + " or " + old + ", by the protocol the unit speaks";
    }
    if (!config.image.empty()) return FileName(config.image);
    // The std::string is needed because two plain literals cannot be joined with +. Every job that
    // reaches this line other than InverterMcu is shown with dsp.hex.
    return std::string("the dialog's ") + (config.job == JobName::InverterMcu ? "mcu.hex" : "dsp.hex");
}

lanes::LaneView ShownLane(const LaneView& lane) {
    lanes::LaneView shown;
    shown.number = lane.number;
    shown.port = lane.port;
    shown.device = lane.device;
    shown.adapterSerial = lane.adapterSerial;
    shown.state = ShownState(lane.state);
    // Taken from the station's own state, not the mapped one, so the name stays right even where
    // ShownState falls back to Idle.
    shown.stateName = LaneStateName(lane.state);
    shown.phase = ShownPhase(lane.phase);
    shown.barPercent = lane.barPercent;
    shown.writtenBlocks = lane.writtenBlocks;
    shown.totalBlocks = lane.totalBlocks;
    shown.percentText = lane.percentText;
    shown.elapsedText = lane.elapsedText;
    shown.remainingText = lane.remainingText;
    shown.runMs = lane.runMs;
    shown.lastLine = lane.lastLine;
    shown.warning = lane.warning;
    shown.lastResult = lane.lastResult;
    shown.lastCause = lane.lastCause;
    shown.lastEnded = lane.lastEnded;
    shown.runs = lane.runs;
    shown.finished = lane.finished;
    shown.unverified = lane.unverified;
    return shown;
}

}  // namespace

// The station's calls, from its threads, passed on as they come.
class StationBoard::Observer final : public StationObserver {
  public:
    explicit Observer(lanes::LaneEvents& events) : events_(events) {}

    void LaneAdded(const LaneView& lane) override { events_.LaneAdded(ShownLane(lane)); }
    void LaneChanged(const LaneView& lane) override { events_.LaneChanged(ShownLane(lane)); }
    void LaneLogLine(int lane, const std::string& text, outcome::Severity severity) override {
        events_.LaneLogLine(lane, text, severity);
    }
    void LaneRecord(int lane, const std::string& recordJson) override { events_.LaneRecord(lane, recordJson); }
    void RecordsFault(const std::string& reason) override { events_.RecordsFault(reason); }

  private:
    // Borrowed, not owned: the events given to Begin must outlive the Station that reports through
    // this observer.
    lanes::LaneEvents& events_;
};

StationBoard::StationBoard(StationConfig config) : config_(std::move(config)) {
    // Filled in once here, so that Heading and the Station built later carry the same name.
    if (config_.stationName.empty()) config_.stationName = HostStationName();
}

// Defined here because deleting the Observer needs its full type, which the header only declares.
StationBoard::~StationBoard() = default;

lanes::BoardHeading StationBoard::Heading() const {
    // Filled by position: the order must follow BoardHeading's fields.
    return {NameOf(config_.job), ImageText(config_), config_.stationName, config_.recordsPath, config_.watch};
}

lanes::ExitStatuses StationBoard::Statuses() const {
    return {console::kExitFinished, console::kExitFailed, console::kExitUsage, console::kExitInterrupted,
            console::kExitUnverified};
}

std::string StationBoard::StartQuestion() const {
    // The qualifier is needed: a plain StartQuestion would find this member, which takes no
    // argument.
    return station::StartQuestion(config_.job);
}

// Succeeds once only. A failed Start drops both objects, so Begun is false again and the caller
// may retry.
bool StationBoard::Begin(lanes::LaneEvents& events, std::string& error) {
    if (station_) {
        error = "the station has begun already";
        return false;
    }
    StationConfig config = config_;
    // Set without asking, and only in this copy: the caller must have settled StartQuestion before
    // Begin.
    config.confirmed = true;
    observer_ = std::make_unique<Observer>(events);
    station_ = std::make_unique<Station>(config, *observer_);
    if (!station_->Start(error)) {
        // The station goes first, since it holds a reference to the observer.
        station_.reset();
        observer_.reset();
        return false;
    }
    return true;
}

std::vector<lanes::LaneView> StationBoard::Lanes() const {
    std::vector<lanes::LaneView> shown;
    if (!station_) return shown;
    for (const LaneView& lane : station_->Lanes()) shown.push_back(ShownLane(lane));
    return shown;
}

std::optional<lanes::LaneView> StationBoard::Lane(int number) const {
    // Nothing comes back either before Begin or for a number the station does not know.
    if (!station_) return std::nullopt;
    const std::optional<LaneView> lane = station_->Lane(number);
    if (!lane) return std::nullopt;
    return ShownLane(*lane);
}

std::vector<std::string> StationBoard::LaneLog(int number) const {
    return station_ ? station_->LaneLog(number) : std::vector<std::string>();
}

StationBoard::StartResult StationBoard::StartLane(int number) {
    if (!station_) return StartResult::NoSuchLane;
    switch (station_->StartLane(number)) {
        case Station::StartResult::Started: return StartResult::Started;
        case Station::StartResult::Running: return StartResult::Running;
        case Station::StartResult::NoSuchLane: return StartResult::NoSuchLane;
        case Station::StartResult::Blocked: return StartResult::Blocked;
        case Station::StartResult::Ended: return StartResult::Ended;
    }
    return StartResult::NoSuchLane;
}

void StationBoard::StartAll() {
    if (station_) station_->StartAll();
}

void StationBoard::Stop() {
    // The stopped station is kept, so its lanes and logs can still be read and a second Begin is
    // still refused.
    if (station_) station_->Stop();
}

bool StationBoard::Done() const {
    // False before Begin, so a board that has not begun is not taken for one that has ended.
    return station_ && station_->Done();
}

std::optional<std::string> StationBoard::RecordsFault() const {
    return station_ ? station_->RecordsFault() : std::nullopt;
}

}  // namespace station::app
