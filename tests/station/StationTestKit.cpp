/*
 * Stands in for the world around a station in its tests: device links, a socket whose unit can be
 * swapped, paced boards, and an observer that remembers what it is told. The station's callbacks
 * store under the recorder's mutex and wake WaitFor, whose condition then runs with that mutex
 * held. Conditions must therefore use Verdicts or the getters ending in Locked, while the plain
 * getters are for use outside a wait. The unit's socket likewise guards its pointer with a mutex,
 * as a test swaps units while the simulator uses them. The helpers at the end read records back
 * from their JSON text.
 */
#include "tests/station/StationTestKit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "sim/ImageReport.h"

namespace station_test {

LinkFolder::LinkFolder() {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // literal.
    char name[] = "/tmp/station-by-id-XXXXXX";
    path_ = mkdtemp(name);
}

LinkFolder::~LinkFolder() {
    // With an error code the removal reports instead of throwing, which a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void LinkFolder::Plug(const std::string& name, const std::string& target) const {
    std::error_code ignored;
    // The name may contain folders, as in "serial/by-id/usb-FTDI_A1". Folders already there are no
    // error.
    std::filesystem::create_directories(std::filesystem::path(PathOf(name)).parent_path(), ignored);
    // Throws if the name is already taken, so a link has to be pulled before it is plugged in
    // again. The target is not looked at.
    std::filesystem::create_symlink(target, PathOf(name));
}

void LinkFolder::Pull(const std::string& name) const {
    // Removes the link itself and leaves the terminal it points to alone.
    std::filesystem::remove(PathOf(name));
}

// ---- the unit's socket --------------------------------------------------------------------

void UnitSocket::PowerUp(std::shared_ptr<sim::Device> unit) {
    std::lock_guard lock(mutex_);
    unit_ = std::move(unit);
}

std::shared_ptr<sim::Device> UnitSocket::Unit() const {
    // Hands out a shared copy and lets the mutex go before the unit is used. A unit replaced in
    // the middle of a call stays alive until that call is over.
    std::lock_guard lock(mutex_);
    return unit_;
}

void UnitSocket::Feed(const uint8_t* bytes, std::size_t count, sim::Replies& out) {
    // With no unit in the socket the bytes are dropped and nothing is answered, like a port with
    // nothing behind it.
    if (const auto unit = Unit()) unit->Feed(bytes, count, out);
}

uint32_t UnitSocket::Baud() const {
    const auto unit = Unit();
    // An empty socket still needs a rate to report, so it gives 9600 until a unit is there.
    return unit ? unit->Baud() : 9600;
}

uint32_t UnitSocket::UnaskedPeriodMs() const {
    const auto unit = Unit();
    return unit ? unit->UnaskedPeriodMs() : 0;
}

void UnitSocket::Unasked(sim::Replies& out) {
    if (const auto unit = Unit()) unit->Unasked(out);
}

// The simulator is built on the socket, not on a unit, so the port stays the same while units
// change. Without power there is no bootloader yet, and Holds needs a PowerUp first.
UnitBoard::UnitBoard(bool powered, std::shared_ptr<sim::LineHandler> mcu)
    : socket(std::make_shared<UnitSocket>()), sim(socket) {
    if (powered) PowerUp(std::move(mcu));
}

void UnitBoard::PowerUp(std::shared_ptr<sim::LineHandler> mcu, int bannerLines) {
    // A new bootloader with nothing stored: lines from the earlier board cannot make Holds true
    // for this one. The new unit is in the socket before the simulator is woken.
    bootloader = std::make_shared<sim::MainDspBootloader>();
    sim::MainUnit::Options options;
    options.bannerLines = bannerLines;
    socket->PowerUp(std::make_shared<sim::MainUnit>(options, bootloader, std::move(mcu)));
    // The simulator sleeps while its device has nothing to say: wake it for the banner.
    sim.SendNow("");
}

bool UnitBoard::Holds(const std::string& imagePath) const {
    return sim::CompareWithImage(bootloader->StoredLines(), imagePath) == sim::kHoldsImage;
}

// ---- paced boards --------------------------------------------------------------------------

PacedBoards::PacedBoards(int count) {
    for (int i = 0; i < count; ++i) {
        boards.push_back(std::make_unique<Board>());
        // Paced before use, and the settings are taken before a program opens the port. before[i]
        // belongs to boards[i].
        boards.back()->sim.SetWirePacing(true);
        before.push_back(cli_test::LineSettings(boards.back()->sim.SlavePath()));
    }
}

std::vector<std::string> PacedBoards::PortArguments() const {
    std::vector<std::string> args;
    for (const auto& board : boards) {
        args.push_back("--port");
        args.push_back(board->sim.SlavePath());
    }
    return args;
}

bool PacedBoards::WaitHeard(std::size_t commands, uint32_t timeoutMs) const {
    for (const auto& board : boards) {
        // The boards are asked one after another, each with the full timeout, so three boards at
        // 60000 ms can take up to 180 seconds.
        if (!board->sim.WaitHeard(commands, timeoutMs)) return false;
    }
    return true;
}

void PacedBoards::ExpectSettingsRestored() const {
    for (std::size_t i = 0; i < boards.size(); ++i) {
        SCOPED_TRACE(boards[i]->sim.SlavePath());
        const termios after = cli_test::LineSettings(boards[i]->sim.SlavePath());
        EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before[i]));
        EXPECT_EQ(after.c_cflag, before[i].c_cflag);
        EXPECT_EQ(after.c_lflag, before[i].c_lflag);
    }
}

void ExpectRecords(const std::string& path, std::size_t count, const std::string& outcome) {
    const std::vector<std::string> recorded = FileLines(path);
    // Ends only this function when the count is wrong; the calling test goes on.
    ASSERT_EQ(recorded.size(), count);
    for (const std::string& record : recorded) EXPECT_EQ(Field(record, "outcome"), outcome) << record;
}

// ---- the recorder --------------------------------------------------------------------------

void Recorder::LaneAdded(const station::LaneView& lane) {
    std::lock_guard lock(mutex_);
    last_[lane.number] = lane;
    // The state a lane is added with opens its history, which is why the lists in the tests begin
    // with Waiting.
    states_[lane.number].push_back(lane.state);
    changed_.notify_all();
}

void Recorder::LaneChanged(const station::LaneView& lane) {
    std::lock_guard lock(mutex_);
    const bool verdict =
        lane.state == station::LaneState::Finished || lane.state == station::LaneState::Failed;
    if (verdict && !recordsPath_.empty()) {
        // Counts the lane's lines while the station is still inside this call, so a record written
        // just afterwards does not help. On a second verdict runs is 2, and a single line in the
        // file sets the flag, which is not cleared again.
        unsigned lines = 0;
        for (const std::string& line : FileLines(recordsPath_)) {
            if (Field(line, "lane") == std::to_string(lane.number)) ++lines;
        }
        if (lines < lane.runs) verdictBeforeRecord_ = true;
    }
    last_[lane.number] = lane;
    states_[lane.number].push_back(lane.state);
    changed_.notify_all();
}

void Recorder::LaneLogLine(int lane, const std::string& text, outcome::Severity) {
    std::lock_guard lock(mutex_);
    log_[lane].push_back(text);
    changed_.notify_all();
}

void Recorder::LaneRecord(int lane, const std::string& recordJson) {
    std::lock_guard lock(mutex_);
    records_[lane].push_back(recordJson);
    changed_.notify_all();
}

void Recorder::RecordsFault(const std::string& reason) {
    std::lock_guard lock(mutex_);
    faults_.push_back(reason);
    changed_.notify_all();
}

void Recorder::CheckRecordsBeforeVerdicts(const std::string& recordsPath) {
    std::lock_guard lock(mutex_);
    recordsPath_ = recordsPath;
}

bool Recorder::VerdictBeforeRecord() const {
    std::lock_guard lock(mutex_);
    return verdictBeforeRecord_;
}

bool Recorder::WaitFor(const std::function<bool()>& done, int timeoutMs) {
    std::unique_lock lock(mutex_);
    // The condition is tested before the first sleep, so something that has already happened
    // returns at once. On a timeout the result is the condition's last value.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

std::vector<station::LaneState> Recorder::StatesLocked(int lane) const {
    // The caller holds the mutex. A lane not heard of gives an empty list and is not added to the
    // map.
    const auto found = states_.find(lane);
    return found == states_.end() ? std::vector<station::LaneState>{} : found->second;
}

std::vector<std::string> Recorder::RecordsLocked(int lane) const {
    const auto found = records_.find(lane);
    return found == records_.end() ? std::vector<std::string>{} : found->second;
}

std::vector<std::string> Recorder::LogLocked(int lane) const {
    const auto found = log_.find(lane);
    return found == log_.end() ? std::vector<std::string>{} : found->second;
}

std::vector<std::string> Recorder::Records(int lane) const {
    std::lock_guard lock(mutex_);
    return RecordsLocked(lane);
}

std::vector<std::string> Recorder::Log(int lane) const {
    std::lock_guard lock(mutex_);
    return LogLocked(lane);
}

std::vector<std::string> Recorder::Faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

std::size_t Recorder::Lanes() const {
    std::lock_guard lock(mutex_);
    return last_.size();
}

bool Recorder::Verdicts(int lane, unsigned runs) const {
    const auto found = last_.find(lane);
    if (found == last_.end()) return false;
    const station::LaneView& view = found->second;
    // Judges the latest view only: a lane that has gone back to Waiting after its first run is no
    // verdict, even with runs at 1. More runs than asked for are accepted.
    return view.runs >= runs && (view.state == station::LaneState::Finished ||
                                 view.state == station::LaneState::Failed ||
                                 view.state == station::LaneState::Unverified);
}

// ---- helpers -------------------------------------------------------------------------------

std::string Field(const std::string& json, const std::string& key) {
    const std::string label = "\"" + key + "\":";
    const std::size_t at = json.find(label);
    if (at == std::string::npos) return {};
    std::size_t begin = at + label.size();
    if (begin < json.size() && json[begin] == '"') {
        std::string text;
        for (std::size_t i = begin + 1; i < json.size() && json[i] != '"'; ++i) {
            // Drops the backslash and keeps the character after it, so an escaped quote does not
            // end the value. Other escapes are not translated: \n comes out as n.
            if (json[i] == '\\' && i + 1 < json.size()) ++i;
            text.push_back(json[i]);
        }
        return text;
    }
    // A bare value runs up to the next comma or closing brace. If neither follows, substr stops at
    // the end of the text.
    const std::size_t end = json.find_first_of(",}", begin);
    return json.substr(begin, end - begin);
}

std::vector<std::string> FileLines(const std::string& path) {
    return cli_test::SplitLines(cli_test::ReadWholeFile(path));
}

station::StationConfig Config(station::JobName job, std::vector<std::string> ports,
                              const std::string& image, bool watch, const std::string& records) {
    station::StationConfig config;
    config.job = job;
    config.ports = std::move(ports);
    config.image = image;
    config.watch = watch;
    config.recordsPath = records;
    // The tests look for this name in the station field of the records.
    config.stationName = "bench-7";
    config.confirmed = true;
    return config;
}

}  // namespace station_test
