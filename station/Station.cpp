/*
 * Runs the lanes of one station behind Station, which forwards its calls to a StationImpl. Start
 * turns the given ports into planned devices, makes its checks, and only then creates the lanes,
 * starts the watcher and begins the lanes. From then on control comes from other threads: lanes
 * report records and their end through LaneHost, the watcher reports paths and new matches through
 * PathWatch::Listener. One mutex guards the lane list and the flags they share, and it is free
 * during calls to the observer. Stop ends the watcher before the lanes, so that the list is final
 * when they are joined.
 */
#include "station/Station.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <chrono>
#include <filesystem>
#include <set>

#include "console/PortChoice.h"
#include "image/ImageHold.h"
#include "image/Sha256.h"
#include "platform/Clock.h"
#include "platform/DescriptorLimit.h"
#include "platform/ShutdownRequest.h"
#include "platform/WakeHandle.h"
#include "station/Lane.h"
#include "station/PathWatch.h"
#include "station/RecordsFile.h"

namespace station {
namespace {

// One of these characters makes a glob, so a plain path with a literal "[" counts as one too.
bool HasWildcard(const std::string& text) {
    return text.find_first_of("*?[") != std::string::npos;
}

// The device a path leads to, links followed.
std::string RealDevice(const std::string& path) {
    // weakly_canonical resolves the part that exists and keeps the rest as text, so a device that
    // is not plugged in still has a name to compare. On an error it gives an empty path, and the
    // given one stands in.
    std::error_code ignored;
    const std::string real = std::filesystem::weakly_canonical(path, ignored).string();
    return real.empty() ? path : real;
}

// What one lane holds open at most: its port and the port's wake handle, and for a moment a
// probe of the port or a look at the adapter's identity, with one to spare.
constexpr uint64_t kDescriptorsPerLane = 4;
// Beyond those open at the start: the records file, the watcher, a folder flushed, a
// window's few.
constexpr uint64_t kSpareDescriptors = 16;

std::string Lowercase(std::string text) {
    // The cast matters: tolower is undefined for a negative char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Absolute(const std::string& path) {
    // Empty means not given and has to stay so, or an unset image or log folder would turn into a
    // path.
    if (path.empty()) return path;
    std::error_code ignored;
    return std::filesystem::absolute(path, ignored).string();
}

}  // namespace

ShiftYield YieldOf(const std::vector<LaneView>& lanes, uint32_t sinceStartMs) {
    ShiftYield yield;
    for (const LaneView& lane : lanes) {
        yield.boards += lane.runs;
        yield.finished += lane.finished;
        yield.unverified += lane.unverified;
    }
    // Only a confirmed board counts for the yield: an unverified one must be flashed again.
    yield.failed = yield.boards - yield.finished - yield.unverified;
    // 12 finished of 15 boards give 80.0; before the first board the 0 stands and nothing is
    // divided by zero.
    if (yield.boards > 0) yield.percent = 100.0 * yield.finished / yield.boards;
    // Counts every run, failed ones too: 21 boards in 1800000 ms make 42.0 an hour.
    if (sinceStartMs > 0) yield.perHour = yield.boards * 3600000.0 / sinceStartMs;
    return yield;
}

std::string YieldText(const ShiftYield& yield) {
    char text[192];
    // Left out at zero; a single unconfirmed board reads "1 board, 0 finished, 1 unverified, 0
    // failed: yield 0.0 %".
    const std::string unverified =
        yield.unverified > 0 ? ", " + std::to_string(yield.unverified) + " unverified" : "";
    std::snprintf(text, sizeof text,
                  "%u board%s, %u finished%s, %u failed: yield %.1f %%, %.1f boards/h", yield.boards,
                  yield.boards == 1 ? "" : "s", yield.finished, unverified.c_str(), yield.failed,
                  yield.percent, yield.perHour);
    return text;
}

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

// mutex_ guards lanes_, fault_, started_, stopping_, ended_ and doneMarked_. Methods ending in
// Locked expect the caller to hold it; it is not recursive, so they must not call the public ones
// that take it.
class StationImpl final : public LaneHost, public PathWatch::Listener {
public:
  StationImpl(const StationConfig& config, StationObserver& observer)
      : config_(config), observer_(observer), watch_(*this) {}
  // The lanes hold a reference to this object, so their threads must have ended before its members
  // go.
  ~StationImpl() override { Stop(); }

    // Every return of false comes before the first lane is made, so after a refused start lanes_
    // is empty and Stop has nothing to join.
    bool Start(std::string& error) {
        startedMs_ = platform::TickMs();
        struct Planned {
            std::string port, device;
        };
        std::vector<Planned> planned;
        std::vector<std::string> globs;
        std::set<std::string> devices;
        for (const std::string& given : config_.ports) {
            // Whatever does not begin with "/" is looked up among the COM names of the job's
            // program, a relative path included.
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
            // Taken without a look whether it exists: with watch it may still appear.
            if (!HasWildcard(path.filename().string())) {
                planned.push_back({given, given});
                continue;
            }
            // Kept for the watcher, while today's matches are planned like given paths and so pass
            // the duplicate and capacity checks below.
            globs.push_back(given);
            for (const std::string& match : PathWatch::GlobNow(given)) planned.push_back({match, match});
        }
        // Compared by real device, so a link beside its target is refused, and so is a glob that
        // also matches a path given by itself.
        for (const Planned& lane : planned) {
            // Two lanes on one port would fight over it (the second could not even open it).
            if (!devices.insert(RealDevice(lane.device)).second) {
                error = "--port " + lane.port + ": the port is given twice";
                return false;
            }
        }
        // With watch an empty plan is fine, since lanes can come later from a glob; without it
        // nothing would ever run.
        if (planned.empty() && !config_.watch) {
            error = "no port matches " + (globs.empty() ? std::string("--port") : globs.front());
            return false;
        }
        if (config_.watch && !watch_.Ok(error)) return false;
        // Every lane needs descriptors of its own: a station that would run short of them
        // says so now, rather than have lanes fail on ports and images that are sound.
        limit_ = platform::RaiseDescriptorLimit();
        if (planned.size() > LaneCapacity()) {
            error = std::to_string(planned.size()) +
                    " lanes need more file descriptors than the limit of " +
                    std::to_string(limit_.now) + " leaves room for (" +
                    std::to_string(LaneCapacity()) +
                    " lanes): raise the hard limit (ulimit -Hn, LimitNOFILE= of a service)";
            return false;
        }
        // The image of the whole shift, read and checked once, here: every board gets these
        // very bytes, whatever becomes of the file meanwhile.
        const StationImage image = CheckStationImage(config_);
        if (!image.refusal.empty()) {
            error = image.refusal + (image.path.empty() ? "" : " (" + image.path + ")");
            return false;
        }
        if (!config_.imageSha256.empty()) {
            const std::optional<std::string> sha256 = image::FileSha256(image.path);
            if (sha256 != Lowercase(config_.imageSha256)) {
                error = "the image " + image.path + " has the SHA-256 " + sha256.value_or("(none)") +
                        ", not the " + config_.imageSha256 + " the station is locked to";
                return false;
            }
        }
        // With the error code is_directory does not throw; a path that cannot be looked at counts
        // as no folder.
        if (std::error_code ec; !config_.logDir.empty() &&
                                !std::filesystem::is_directory(config_.logDir, ec)) {
            error = "--log-dir " + config_.logDir + ": no such folder";
            return false;
        }
        // The last check, because opening may create the file: a start refused above leaves none
        // behind.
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
              // Without watch nobody looks at the path, and it counts as present so that the lane
              // runs at once.
              const bool present = config_.watch ? watch_.AddPath(lane.device) : true;
              // Not an appearance: with watch, a board already plugged in must not be flashed
              // unasked.
              begun.push_back(AddLaneLocked(lane.port, lane.device, present, false));
              known.insert(lane.device);
          }
          // With watch, a match that came since the look above is a lane that appeared.
          for (const std::string& glob : config_.watch ? globs : std::vector<std::string>{}) {
              for (const std::string& match : watch_.AddGlob(glob)) {
                  // False for the paths planned above, which have their lanes already.
                  if (known.insert(match).second) {
                      begun.push_back(AddLaneLocked(match, match, watch_.AddPath(match), true));
                  }
              }
          }
          // Must be set before the watcher starts, since GlobMatched drops matches while it is
          // false.
          started_ = true;
      }
      // The watcher's first look catches whatever changed while the lanes were made.
      if (config_.watch) watch_.Start();
      // All are announced before the first one begins, and without the lock, as the observer may
      // call Lanes() from here. The list is begun, not LanesNow(): a lane the watcher adds
      // meanwhile is begun by GlobMatched.
      for (Lane* lane : begun) observer_.LaneAdded(lane->View());
      for (Lane* lane : begun) lane->Begin();
      std::lock_guard lock(mutex_);
      MarkDoneLocked();
      return true;
    }

    // Only the first call does the work; the destructor's call after an explicit Stop returns at
    // once.
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            stopping_ = true;
        }
        // No new lane from here on: the watcher's thread has ended when this returns.
        watch_.Stop();
        // Collected only now, so that a lane GlobMatched was just adding is stopped and joined
        // too.
        std::vector<Lane*> lanes;
        bool running = false;
        {
            std::lock_guard lock(mutex_);
            for (auto& lane : lanes_) lanes.push_back(lane.get());
            // The shutdown request holds for the whole process, so it is spared when every lane
            // has already ended, or none was made.
            running = ended_ < lanes_.size();
        }
        // As the dialogs' Exit: nothing more goes out, then every wait returns at once.
        for (Lane* lane : lanes) lane->RequestStop();
        if (running) platform::RequestShutdown();
        // Joined without the lock, because a lane on its way out needs it in LaneEnded. All were
        // told to stop before, so they wind down side by side.
        for (Lane* lane : lanes) lane->Join();
        std::lock_guard lock(mutex_);
        // A watching station that has no lanes gets no LaneEnded, and becomes done only here.
        MarkDoneLocked();
    }

    // Copies the pointers so that callers can use the lanes without the lock. They stay valid,
    // since no lane is removed while this object lives.
    std::vector<Lane*> LanesNow() const {
        std::lock_guard lock(mutex_);
        std::vector<Lane*> lanes;
        for (const auto& lane : lanes_) lanes.push_back(lane.get());
        return lanes;
    }
    // Lane n sits at index n - 1, as AddLaneLocked numbers them; any other number gives null.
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
        // The condition is tested before waiting and after each wakeup, so a station already done
        // returns at once; on a timeout its current value is the answer.
        return doneCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return DoneLocked(); });
    }
    const platform::WakeHandle& DoneWake() const { return doneWake_; }

    // LaneHost
    const StationConfig& Config() const override { return config_; }
    StationObserver& Observer() override { return observer_; }
    std::optional<std::string> RecordsFault() const override {
        std::lock_guard lock(mutex_);
        return fault_;
    }
    // Gives nothing both when the record is written and when no records file is in use. Append
    // runs outside mutex_, so a slow disk does not hold up Lanes() or Done().
    std::optional<std::string> WriteRecord(const std::string& json) override {
        if (!records_.IsOpen()) return std::nullopt;
        std::optional<std::string> refused = records_.Append(json);
        if (!refused) return std::nullopt;
        bool first = false;
        {
            std::lock_guard lock(mutex_);
            // Several lanes may fail together: each gets its own reason back, but only the first
            // sets the fault and tells the observer.
            first = !fault_;
            if (first) fault_ = "the records file cannot be written (" + *refused + ")";
        }
        if (first) {
            // Read without the lock, which is sound because fault_ is never changed once set.
            observer_.RecordsFault(*fault_);
            // The lanes that wait for a board end now; the running ones when their board does.
            for (Lane* lane : LanesNow()) lane->Wake();
        }
        return refused;
    }
    // Must come exactly once per lane: DoneLocked compares for equality, and a second call would
    // overshoot the lane count.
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
        bool room = true;
        {
            std::lock_guard lock(mutex_);
            if (stopping_ || !started_ || fault_) return;
            // A link and the device it names, or two links to one device, are one port: as at
            // the start, it becomes one lane.
            const std::string real = RealDevice(path);
            // Links are resolved anew for each match, as they may lead elsewhere after a replug.
            // The plain comparison catches a known path first; its return reaches the lane through
            // PathChanged.
            for (const auto& known : lanes_) {
                if (known->Device() == path || RealDevice(known->Device()) == real) return;
            }
            // Counted before the new lane is added: with room for 250, the 250th begins and the
            // 251st is refused, but still stands in the list with its reason.
            room = lanes_.size() < LaneCapacity();
            // A new match has just appeared: it starts at once.
            lane = AddLaneLocked(path, path, watch_.AddPath(path), true);
        }
        observer_.LaneAdded(lane->View());
        if (room) {
            lane->Begin();
        } else {
            lane->Refuse("no room for another lane: the file descriptor limit of " +
                         std::to_string(limit_.now) + " holds " + std::to_string(LaneCapacity()));
        }
    }

    // With a limit of 1024 and 8 open at the start, 1024 - 24 leaves 1000, room for 250 lanes. The
    // comparison keeps the unsigned subtraction from wrapping when the limit is below what is
    // taken.
    std::size_t LaneCapacity() const {
        const uint64_t taken = limit_.open + kSpareDescriptors;
        const uint64_t spare = limit_.now > taken ? limit_.now - taken : 0;
        return static_cast<std::size_t>(std::min<uint64_t>(spare / kDescriptorsPerLane, SIZE_MAX));
    }
    const platform::DescriptorLimit& Limit() const { return limit_; }
    uint32_t StartedMs() const { return startedMs_; }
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
    // Without watch the end of every lane is enough. With watch more lanes or boards may come, so
    // a stop or a records fault is needed as well.
    bool DoneLocked() const {
        return started_ && ended_ == lanes_.size() && (!config_.watch || stopping_ || fault_);
    }
    // Called wherever the station may just have become done; doneMarked_ lets the wake handle and
    // the waiters be signalled once only.
    void MarkDoneLocked() {
        if (!DoneLocked() || doneMarked_) return;
        doneMarked_ = true;
        doneWake_.Wake();
        doneCv_.notify_all();
    }

    // Refers to the owning Station's config_, declared there before impl_ and so destroyed after
    // it.
    const StationConfig& config_;
    StationObserver& observer_;
    platform::DescriptorLimit limit_;
    uint32_t startedMs_ = 0;
    // The shift's images, read once (see image/ImageHold.h).
    image::ImageHold imageHold_;
    PathWatch watch_;
    RecordsFile records_;
    mutable std::mutex mutex_;
    mutable std::condition_variable doneCv_;
    // Only grows, so a lane's number and address hold for the station's life.
    std::deque<std::unique_ptr<Lane>> lanes_;
    std::optional<std::string> fault_;
    bool started_ = false;
    bool stopping_ = false;
    std::size_t ended_ = 0;
    bool doneMarked_ = false;
    platform::WakeHandle doneWake_;
};

// The paths are made absolute first, so that a later change of the working folder does not move
// them.
Station::Station(StationConfig config, StationObserver& observer) : config_(std::move(config)) {
    config_.image = Absolute(config_.image);
    config_.imageNew = Absolute(config_.imageNew);
    config_.imageOld = Absolute(config_.imageOld);
    config_.logDir = Absolute(config_.logDir);
    impl_ = std::make_unique<StationImpl>(config_, observer);
}

// Defined here, where StationImpl is complete, as unique_ptr needs to delete it; that deletion
// runs Stop.
Station::~Station() = default;

bool Station::Start(std::string& error) {
    return impl_->Start(error);
}

std::vector<LaneView> Station::Lanes() const {
    std::vector<LaneView> views;
    // The qualified name is needed because the member function Lane hides the class. The views are
    // taken one after another, not at one instant.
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

const platform::WakeHandle& Station::DoneWake() const {
    return impl_->DoneWake();
}

std::optional<std::string> Station::RecordsFault() const {
    return impl_->RecordsFault();
}

platform::DescriptorLimit Station::DescriptorLimit() const {
    return impl_->Limit();
}

uint32_t Station::StartedMs() const {
    return impl_->StartedMs();
}

std::size_t Station::LaneCapacity() const {
    return impl_->LaneCapacity();
}

}  // namespace station
