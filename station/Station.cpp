#include "station/Station.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>

#include "console/PortChoice.h"
#include "platform/ShutdownRequest.h"
#include "station/Lane.h"
#include "station/PathWatch.h"
#include "station/RecordsFile.h"

namespace station {
namespace {

bool HasWildcard(const std::string& text) {
    return text.find_first_of("*?[") != std::string::npos;
}

std::string Absolute(const std::string& path) {
    if (path.empty()) return path;
    std::error_code ignored;
    return std::filesystem::absolute(path, ignored).string();
}

}  // namespace

const char* LaneStateName(LaneState state) {
    switch (state) {
        case LaneState::Idle: return "idle";
        case LaneState::Waiting: return "waiting";
        case LaneState::Running: return "running";
        case LaneState::Finished: return "finished";
        case LaneState::Failed: return "failed";
        case LaneState::Unverified: return "unverified";
    }
    return "?";
}

class StationImpl final : public LaneHost, public PathWatch::Listener {
public:
    StationImpl(const StationConfig& config, StationObserver& observer)
        : config_(config), observer_(observer), watch_(*this) {
        doneFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    ~StationImpl() override {
        Stop();
        if (doneFd_ >= 0) close(doneFd_);
    }

    bool Start(std::string& error) {
        struct Planned {
            std::string port, device;
        };
        std::vector<Planned> planned;
        std::vector<std::string> globs;
        std::set<std::string> devices;
        for (const std::string& given : config_.ports) {
            if (given.empty() || given.front() != '/') {
                const std::optional<console::PortChoice> port =
                    console::ChoosePort(given, ComPortCount(config_.job));
                if (!port) {
                    error = console::PortUsageError(given, ComPortCount(config_.job));
                    return false;
                }
                if (port->device.empty()) {
                    error = "--port " + given + ": " + port->refusal;
                    return false;
                }
                planned.push_back({given, port->device});
                continue;
            }
            const std::filesystem::path path(given);
            if (HasWildcard(path.parent_path().string())) {
                error = "--port " + given + ": wildcards only in the last part of the path";
                return false;
            }
            if (!HasWildcard(path.filename().string())) {
                planned.push_back({given, given});
                continue;
            }
            globs.push_back(given);
            for (const std::string& match : PathWatch::GlobNow(given)) planned.push_back({match, match});
        }
        for (const Planned& lane : planned) {
            // Two lanes on one port would fight over it (the second could not even open it).
            std::error_code ignored;
            const std::string real = std::filesystem::weakly_canonical(lane.device, ignored).string();
            if (!devices.insert(real.empty() ? lane.device : real).second) {
                error = "--port " + lane.port + ": the port is given twice";
                return false;
            }
        }
        if (planned.empty() && !config_.watch) {
            error = "no port matches " + (globs.empty() ? std::string("--port") : globs.front());
            return false;
        }
        if (config_.watch && !watch_.Ok(error)) return false;
        if (!config_.recordsPath.empty()) {
            if (const std::optional<std::string> refused = records_.Open(config_.recordsPath)) {
                error = "records file " + *refused;
                return false;
            }
        }

        std::vector<Lane*> begun;
        {
            std::lock_guard lock(mutex_);
            std::set<std::string> known;
            for (const Planned& lane : planned) {
                const bool present = config_.watch ? watch_.AddPath(lane.device) : true;
                begun.push_back(AddLaneLocked(lane.port, lane.device, present, false));
                known.insert(lane.device);
            }
            // With watch, a match that came since the look above is a lane that appeared.
            for (const std::string& glob : config_.watch ? globs : std::vector<std::string>{}) {
                for (const std::string& match : watch_.AddGlob(glob)) {
                    if (known.insert(match).second) {
                        begun.push_back(AddLaneLocked(match, match, watch_.AddPath(match), true));
                    }
                }
            }
            started_ = true;
        }
        // The watcher's first look catches whatever changed while the lanes were made.
        if (config_.watch) watch_.Start();
        for (Lane* lane : begun) observer_.LaneAdded(lane->View());
        for (Lane* lane : begun) lane->Begin();
        std::lock_guard lock(mutex_);
        MarkDoneLocked();
        return true;
    }

    void Stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            stopping_ = true;
        }
        // No new lane from here on: the watcher's thread has ended when this returns.
        watch_.Stop();
        std::vector<Lane*> lanes;
        bool running = false;
        {
            std::lock_guard lock(mutex_);
            for (auto& lane : lanes_) lanes.push_back(lane.get());
            running = ended_ < lanes_.size();
        }
        // As the dialogs' Exit: nothing more goes out, then every wait returns at once.
        for (Lane* lane : lanes) lane->RequestStop();
        if (running) platform::RequestShutdown();
        for (Lane* lane : lanes) lane->Join();
        std::lock_guard lock(mutex_);
        MarkDoneLocked();
    }

    std::vector<Lane*> LanesNow() const {
        std::lock_guard lock(mutex_);
        std::vector<Lane*> lanes;
        for (const auto& lane : lanes_) lanes.push_back(lane.get());
        return lanes;
    }
    Lane* Find(int number) const {
        std::lock_guard lock(mutex_);
        if (number < 1 || number > static_cast<int>(lanes_.size())) return nullptr;
        return lanes_[static_cast<std::size_t>(number - 1)].get();
    }

    bool Done() const {
        std::lock_guard lock(mutex_);
        return DoneLocked();
    }
    bool WaitDone(int timeoutMs) const {
        std::unique_lock lock(mutex_);
        return doneCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return DoneLocked(); });
    }
    int DoneFd() const { return doneFd_; }

    // LaneHost
    const StationConfig& Config() const override { return config_; }
    StationObserver& Observer() override { return observer_; }
    std::optional<std::string> RecordsFault() const override {
        std::lock_guard lock(mutex_);
        return fault_;
    }
    std::optional<std::string> WriteRecord(const std::string& json) override {
        if (!records_.IsOpen()) return std::nullopt;
        std::optional<std::string> refused = records_.Append(json);
        if (!refused) return std::nullopt;
        bool first = false;
        {
            std::lock_guard lock(mutex_);
            first = !fault_;
            if (first) fault_ = "the records file cannot be written (" + *refused + ")";
        }
        if (first) observer_.RecordsFault(*fault_);
        return refused;
    }
    void LaneEnded() override {
        std::lock_guard lock(mutex_);
        ++ended_;
        MarkDoneLocked();
    }

    // PathWatch::Listener
    void PathChanged(const std::string& path, bool present) override {
        for (Lane* lane : LanesNow()) {
            if (lane->Device() == path) lane->PathChanged(present);
        }
    }
    void GlobMatched(const std::string&, const std::string& path) override {
        Lane* lane = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (stopping_ || !started_) return;
            for (const auto& known : lanes_) {
                if (known->Device() == path) return;
            }
            // A new match has just appeared: it starts at once.
            lane = AddLaneLocked(path, path, watch_.AddPath(path), true);
        }
        observer_.LaneAdded(lane->View());
        lane->Begin();
    }
    void FolderChanged() override {
        for (Lane* lane : LanesNow()) lane->FolderChanged();
    }

private:
    Lane* AddLaneLocked(const std::string& port, const std::string& device, bool present,
                        bool appeared) {
        const int number = static_cast<int>(lanes_.size()) + 1;
        lanes_.push_back(std::make_unique<Lane>(number, port, device, present, appeared, *this));
        return lanes_.back().get();
    }
    bool DoneLocked() const {
        return started_ && ended_ == lanes_.size() && (!config_.watch || stopping_);
    }
    void MarkDoneLocked() {
        if (!DoneLocked() || doneMarked_) return;
        doneMarked_ = true;
        const uint64_t one = 1;
        while (write(doneFd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        doneCv_.notify_all();
    }

    const StationConfig& config_;
    StationObserver& observer_;
    PathWatch watch_;
    RecordsFile records_;
    mutable std::mutex mutex_;
    mutable std::condition_variable doneCv_;
    std::deque<std::unique_ptr<Lane>> lanes_;
    std::optional<std::string> fault_;
    bool started_ = false;
    bool stopping_ = false;
    std::size_t ended_ = 0;
    bool doneMarked_ = false;
    int doneFd_ = -1;
};

Station::Station(StationConfig config, StationObserver& observer) : config_(std::move(config)) {
    config_.image = Absolute(config_.image);
    config_.imageNew = Absolute(config_.imageNew);
    config_.imageOld = Absolute(config_.imageOld);
    impl_ = std::make_unique<StationImpl>(config_, observer);
}

Station::~Station() = default;

bool Station::Start(std::string& error) {
    return impl_->Start(error);
}

std::vector<LaneView> Station::Lanes() const {
    std::vector<LaneView> views;
    for (station::Lane* lane : impl_->LanesNow()) views.push_back(lane->View());
    return views;
}

std::optional<LaneView> Station::Lane(int number) const {
    if (station::Lane* lane = impl_->Find(number)) return lane->View();
    return std::nullopt;
}

std::vector<std::string> Station::LaneLog(int number) const {
    if (station::Lane* lane = impl_->Find(number)) return lane->Log();
    return {};
}

Station::StartResult Station::StartLane(int number) {
    station::Lane* lane = impl_->Find(number);
    return lane != nullptr ? lane->OperatorStart() : StartResult::NoSuchLane;
}

void Station::StartAll() {
    for (station::Lane* lane : impl_->LanesNow()) lane->OperatorStart();
}

void Station::Stop() {
    impl_->Stop();
}

bool Station::Done() const {
    return impl_->Done();
}

bool Station::WaitDone(int timeoutMs) const {
    return impl_->WaitDone(timeoutMs);
}

int Station::DoneFd() const {
    return impl_->DoneFd();
}

std::optional<std::string> Station::RecordsFault() const {
    return impl_->RecordsFault();
}

}  // namespace station
