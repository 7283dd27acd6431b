#include "station/Lane.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <utility>

#include "console/ConsoleRun.h"
#include "console/ExitStatus.h"
#include "platform/Clock.h"
#include "platform/Diagnostics.h"
#include "platform/PortList.h"
#include "station/LaneRecord.h"

namespace station {
namespace {

constexpr auto kSettle = std::chrono::milliseconds(2000);
constexpr auto kSettleProbe = std::chrono::milliseconds(250);
// A port that would not open for listening is tried again this often (and on every change
// in its folder).
constexpr auto kListenRetry = std::chrono::milliseconds(2000);

}  // namespace

Lane::Lane(int number, std::string port, std::string device, bool present, bool appeared,
           LaneHost& host)
    : number_(number), port_(std::move(port)), device_(std::move(device)), host_(host),
      unitJob_(IsUnitJob(host.Config().job)), present_(present),
      appearances_(present && appeared ? 1 : 0) {
    // What the lane waits for first: its board to appear, the unit's announcement, or the
    // operator for a port that is already there.
    state_ = host_.Config().watch && present && !unitJob_ ? LaneState::Idle : LaneState::Waiting;
    if (!host_.Config().watch) state_ = LaneState::Idle;
    adapterSerial_ = platform::ReadUsbIdentity(device_).serial;
}

Lane::~Lane() {
    Join();
}

void Lane::Begin() {
    {
        std::lock_guard lock(mutex_);
        begun_ = true;
    }
    // Not under the lane's lock: a Join from the station's stop holds the thread's own lock
    // while the loop it waits for takes the lane's.
    std::string error;
    if (thread_.Start([this] { Loop(); }, &error)) return;
    // No thread to be had: the lane says so and ends, rather than waiting for good.
    Refuse(error);
}

void Lane::Refuse(const std::string& reason) {
    Log("lane not started: " + reason, outcome::Severity::Error);
    {
        std::lock_guard lock(mutex_);
        begun_ = true;
        ended_ = true;
    }
    host_.LaneEnded();
}

void Lane::Join() {
    thread_.Join();
}

void Lane::PathChanged(bool present) {
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        if (present && !present_) ++appearances_;
        present_ = present;
        // The board was taken away: the lane waits for the next one.
        if (!present && !running_ && state_ != LaneState::Waiting) {
            state_ = LaneState::Waiting;
            changed = true;
        }
    }
    listener_.Wake();
    wake_.notify_all();
    if (changed) Changed();
}

void Lane::FolderChanged() {
    {
        std::lock_guard lock(mutex_);
        ++folderChanges_;
    }
    wake_.notify_all();
}

Station::StartResult Lane::OperatorStart() {
    {
        std::lock_guard lock(mutex_);
        if (running_) return Station::StartResult::Running;
        if (stopping_ || !begun_ || ended_) return Station::StartResult::Ended;
        // Without watch the lane's one run is about to begin.
        if (!host_.Config().watch) return Station::StartResult::Running;
        if (host_.RecordsFault()) return Station::StartResult::Blocked;
        operatorStart_ = true;
    }
    listener_.Wake();
    wake_.notify_all();
    return Station::StartResult::Started;
}

void Lane::Wake() {
    listener_.Wake();
    {
        // Under the lock, so that a wait about to begin sees what changed.
        std::lock_guard lock(mutex_);
    }
    wake_.notify_all();
}

void Lane::RequestStop() {
    std::shared_ptr<LaneJob> job;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        job = job_;
    }
    if (job) job->Stop();
    listener_.Wake();
    wake_.notify_all();
}

LaneView Lane::View() {
    std::lock_guard lock(mutex_);
    return ViewLocked(platform::TickMs());
}

LaneView Lane::ViewLocked(uint32_t nowMs) {
    LaneView view;
    view.number = number_;
    view.port = port_;
    view.device = device_;
    view.adapterSerial = adapterSerial_;
    view.state = state_;
    const LaneProgress::Shown shown = progress_.Advance(nowMs);
    if (running_) {
        lastPhase_ = shown.erasing       ? LanePhase::Erasing
                     : shown.programming ? LanePhase::Programming
                                         : LanePhase::Connecting;
    }
    view.phase = lastPhase_;
    view.barPercent = shown.barPercent;
    view.writtenBlocks = shown.writtenBlocks;
    view.totalBlocks = shown.totalBlocks;
    view.percentText = shown.percentText;
    view.elapsedText = shown.figures.elapsedText;
    view.remainingText = shown.figures.remainingText;
    view.speedText = shown.figures.speedText;
    view.runMs = runs_ == 0 ? 0 : (running_ ? nowMs : runEndMs_) - runStartMs_;
    view.lastLine = log_.empty() ? std::string() : log_.back();
    view.warning = warning_;
    view.lastResult = lastResult_;
    view.lastEnded = lastEnded_;
    view.lastCause = lastCause_;
    view.runs = runs_;
    view.finished = finished_;
    view.unverified = unverified_;
    return view;
}

std::vector<std::string> Lane::Log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

// The observer hears about a lane one call at a time, from whichever thread, in the order
// of what it is told: the view is taken under the same lock as the call.
void Lane::Changed() {
    std::lock_guard tell(observerMutex_);
    host_.Observer().LaneChanged(View());
}

void Lane::Log(const std::string& text, outcome::Severity severity) {
    std::lock_guard tell(observerMutex_);
    {
        std::lock_guard lock(mutex_);
        log_.push_back(text);
        logMs_.push_back(platform::TickMs());
        if (severity == outcome::Severity::Warning) warning_ = text;
    }
    host_.Observer().LaneLogLine(number_, text, severity);
}

void Lane::StartTimer(int id, uint32_t periodMs) {
    std::lock_guard lock(mutex_);
    progress_.StartTimer(id, periodMs, platform::TickMs());
}

void Lane::StopTimer(int id) {
    std::lock_guard lock(mutex_);
    progress_.StopTimer(id, platform::TickMs());
}

void Lane::Loop() {
    // Whose they are, in the wire trace of many lanes at once; the job's threads take it on.
    platform::SetDiagnosticLabel("lane " + std::to_string(number_) + " " + port_);
    if (!host_.Config().watch) {
        RunBoard();
    } else {
        // Once a record cannot be written the lane finishes the board it has and starts no
        // other: the station then ends, as a line must not flash boards it cannot account for.
        while (!host_.RecordsFault()) {
            const Trigger trigger = WaitForTrigger();
            if (trigger == Trigger::Stop) break;
            if (const std::optional<std::string> fault = host_.RecordsFault()) {
                Log("not started: " + *fault, outcome::Severity::Error);
                break;
            }
            RunBoard();
        }
    }
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    host_.LaneEnded();
}

Lane::Trigger Lane::WaitForTrigger() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_) return Trigger::Stop;
        if (host_.RecordsFault()) return Trigger::Faulted;
        if (operatorStart_) {
            operatorStart_ = false;
            seenAppearances_ = appearances_;
            return Trigger::Operator;
        }
        if (present_ && appearances_ > seenAppearances_) {
            seenAppearances_ = appearances_;
            lock.unlock();
            SettleAccess();
            return Trigger::Appeared;
        }
        if (unitJob_ && present_) {
            lock.unlock();
            const AnnouncementListener::Heard heard = listener_.Listen(device_, announced_);
            if (heard == AnnouncementListener::Heard::Announcement) {
                lock.lock();
                seenAppearances_ = appearances_;
                return Trigger::Announced;
            }
            lock.lock();
            if (heard == AnnouncementListener::Heard::Gone && !stopping_ && !operatorStart_ &&
                !host_.RecordsFault()) {
                wake_.wait_for(lock, kListenRetry);
            }
            continue;
        }
        wake_.wait(lock);
    }
}

void Lane::SettleAccess() {
    const auto deadline = std::chrono::steady_clock::now() + kSettle;
    for (;;) {
        if (platform::ProbePort(device_) == platform::PortAccess::Available) return;
        std::unique_lock lock(mutex_);
        const uint64_t changes = folderChanges_;
        const auto next = std::min(deadline, std::chrono::steady_clock::now() + kSettleProbe);
        wake_.wait_until(lock, next, [&] { return stopping_ || folderChanges_ != changes; });
        if (stopping_ || std::chrono::steady_clock::now() >= deadline) return;
    }
}

namespace {

// The station's own status for a board that ended so, so that the record says what the
// station does: a board that did not finish is a failed lane (1), whatever a single
// command would have said of it (a port refused: 2).
int StationExitStatus(outcome::Outcome ended) {
    const int status = console::ExitStatusFor(ended);
    return status == console::kExitUsage ? console::kExitFailed : status;
}

// "finished", "no-answer", "image-refused: damaged", "unverified: no-sum", ...
std::string ResultText(outcome::Outcome ended) {
    return outcome::OutcomeText(ended);
}

}  // namespace

std::string Lane::WriteBoardLog(const console::RunRecord& record) {
    const std::string& folder = host_.Config().logDir;
    if (folder.empty()) return {};
    std::vector<std::string> lines;
    std::vector<uint32_t> stamps;
    {
        std::lock_guard lock(mutex_);
        lines = log_;
        stamps = logMs_;
    }
    // Named so that a folder's listing reads in order: the station, the lane, the start.
    std::string started = record.started;
    for (char& c : started) {
        if (c == ':') c = '-';
    }
    const std::string path = folder + "/" + host_.Config().stationName + "-lane" +
                             std::to_string(number_) + "-" + started + ".log";
    std::string text = "# " + record.command + " on " + record.port.given + " (" +
                       record.port.device + "), started " + record.started + "\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        char stamp[24];
        std::snprintf(stamp, sizeof stamp, "%9.3f ",
                      static_cast<double>(stamps[i] - record.startMs) / 1000.0);
        text += stamp + lines[i] + "\n";
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.flush();
    if (!file) {
        Log("log not written: " + path, outcome::Severity::Error);
        return {};
    }
    return path;
}

void Lane::RunBoard() {
    const StationConfig& config = host_.Config();
    // Which device the port names now, whether we may have it, and who the adapter is.
    std::optional<console::PortChoice> choice = console::ChoosePort(port_, ComPortCount(config.job));
    if (!choice) {
        choice = console::PortChoice{};
        choice->given = port_;
        choice->device = device_;
        choice->refusal = console::PortUsageError(port_, ComPortCount(config.job));
    }
    // The port on which the unit announced itself is ours already: it probes as busy.
    if (announced_ && announced_->IsOpen()) choice->refusal.clear();
    console::RunRecord record = console::BeginRun(NameOf(config.job), *choice);
    record.flashes = true;

    std::shared_ptr<LaneJob> job = MakeLaneJob(config, *this, std::move(announced_));
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        running_ = true;
        state_ = LaneState::Running;
        lastPhase_ = LanePhase::Connecting;
        log_.clear();
        logMs_.clear();
        warning_.clear();
        adapterSerial_ = record.port.info.usb.serial;
        runStartMs_ = record.startMs;
        ++runs_;
        job_ = job;
        progress_.Begin(job->Progress());
    }
    Changed();

    JobEnd end;
    if (!record.port.refusal.empty()) {
        // As the single command: said before anything is sent.
        end.ended = outcome::Of(outcome::Kind::PortRefused);
        record.reason = record.port.refusal;
        Log(port_ + " (" + record.port.device + "): " + record.reason, outcome::Severity::Error);
    } else {
        end = job->Run(port_);
    }
    {
        std::lock_guard lock(mutex_);
        progress_.End(platform::TickMs());
        job_.reset();
    }
    job.reset();

    record.image = end.image;
    record.imageSha256 = end.imageSha256;
    record.imageBlocks = end.imageBlocks;
    record.writtenBlocks = end.writtenBlocks;
    record.deviceSum = end.deviceSum;
    record.cause = end.cause;
    record.atBlock = end.atBlock;
    record.ended = end.ended;
    record.exitStatus = StationExitStatus(record.ended);
    record.durationMs = platform::TickMs() - record.startMs;
    const std::string logFile = WriteBoardLog(record);
    const std::string json = LaneRecordJson(record, number_, config.stationName, logFile);
    // On the disk before anyone sees the verdict.
    const std::optional<std::string> recordFault = host_.WriteRecord(json);
    if (recordFault) Log("record not written: " + *recordFault, outcome::Severity::Error);
    {
        std::lock_guard tell(observerMutex_);
        host_.Observer().LaneRecord(number_, json);
    }
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        runEndMs_ = platform::TickMs();
        const bool finished = record.ended.kind == outcome::Kind::Finished && !recordFault;
        const bool unverified = record.ended.kind == outcome::Kind::Unverified && !recordFault;
        if (finished) ++finished_;
        if (unverified) ++unverified_;
        state_ = finished ? LaneState::Finished : unverified ? LaneState::Unverified : LaneState::Failed;
        lastEnded_ = record.ended;
        lastCause_ = record.cause;
        lastResult_ = ResultText(record.ended) + (recordFault ? ", no record" : "");
    }
    Changed();
}

}  // namespace station
