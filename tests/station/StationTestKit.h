// What the station's tests share: a folder of links that appear and vanish as udev's by-id
// links do when adapters are plugged in and pulled out, boards of both programs behind
// pseudo-terminals, a main unit in a socket that can be powered up at a port that stays,
// and an observer that records what a station tells and lets a test wait for it.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/Bootloaders.h"
#include "sim/Device.h"
#include "sim/MainUnit.h"
#include "sim/MainUnitMcu.h"
#include "sim/Simulator.h"
#include "station/Station.h"
#include "tests/cli/Boards.h"

namespace station_test {

using cli_test::Board;
using cli_test::TempFolder;

// A folder that stands for /dev/serial/by-id.
class LinkFolder {
public:
    LinkFolder();
    ~LinkFolder();
    LinkFolder(const LinkFolder&) = delete;
    LinkFolder& operator=(const LinkFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string PathOf(const std::string& name) const { return path_ + "/" + name; }
    // The adapter is plugged in: its link appears, pointing at target.
    void Plug(const std::string& name, const std::string& target) const;
    // Pulled out: the link vanishes.
    void Pull(const std::string& name) const;

private:
    std::string path_;
};

// The main unit's socket on a line that stays: empty (silent) until a unit is powered up
// in it, which then announces itself as a unit's bootloader does at power-up.
class UnitSocket final : public sim::Device {
public:
    void PowerUp(std::shared_ptr<sim::Device> unit);
    void Feed(const uint8_t* bytes, std::size_t count, sim::Replies& out) override;
    uint32_t Baud() const override;
    uint32_t UnaskedPeriodMs() const override;
    void Unasked(sim::Replies& out) override;

private:
    std::shared_ptr<sim::Device> Unit() const;
    mutable std::mutex mutex_;
    std::shared_ptr<sim::Device> unit_;
};

// The main unit with its numbered DSP bootloader (and an MCU bootloader, if given) in a
// socket behind a pty.
struct UnitBoard {
    explicit UnitBoard(bool powered = true,
                       std::shared_ptr<sim::LineHandler> mcu = nullptr);
    // A fresh unit (a new board) powers up in the socket; the simulator is woken for it.
    // bannerLines: how often it announces itself (a real unit: once); 0 without end.
    void PowerUp(std::shared_ptr<sim::LineHandler> mcu = nullptr, int bannerLines = 0);
    bool Holds(const std::string& imagePath) const;

    std::shared_ptr<UnitSocket> socket;
    std::shared_ptr<sim::MainDspBootloader> bootloader;
    sim::Simulator sim;
};

// Boards on paced wires, one a lane, for a station that is stopped in the middle of its
// runs; with their ports' line settings as any program found them before the station.
struct PacedBoards {
    explicit PacedBoards(int count);
    // "--port" and the board's port, for each board.
    std::vector<std::string> PortArguments() const;
    // Every board has heard at least commands commands (real milliseconds).
    bool WaitHeard(std::size_t commands, uint32_t timeoutMs = 60000) const;
    // Every port's line settings are as they were (gtest expectations).
    void ExpectSettingsRestored() const;

    std::vector<std::unique_ptr<Board>> boards;
    std::vector<termios> before;
};

// The records file holds count lines, each with that outcome (gtest expectations).
void ExpectRecords(const std::string& path, std::size_t count, const std::string& outcome);

// What a station told its observer. Every call may come from any thread.
class Recorder final : public station::StationObserver {
public:
    void LaneAdded(const station::LaneView& lane) override;
    void LaneChanged(const station::LaneView& lane) override;
    void LaneLogLine(int lane, const std::string& text, outcome::Severity severity) override;
    void LaneRecord(int lane, const std::string& recordJson) override;
    void RecordsFault(const std::string& reason) override;

    // Each verdict (finished or failed) checks that the records file already holds as many
    // lines of that lane as the lane has run boards.
    void CheckRecordsBeforeVerdicts(const std::string& recordsPath);
    bool VerdictBeforeRecord() const;

    // Waits until done() holds (real milliseconds); done() runs under the recorder's lock
    // and may use the accessors ending in Locked.
    bool WaitFor(const std::function<bool()>& done, int timeoutMs = 30000);

    // The last view told of each lane, and every state in order.
    std::map<int, station::LaneView> LastViewsLocked() const { return last_; }
    std::vector<station::LaneState> StatesLocked(int lane) const;
    std::vector<std::string> RecordsLocked(int lane) const;
    std::vector<std::string> LogLocked(int lane) const;

    std::vector<std::string> Records(int lane) const;
    std::vector<std::string> Log(int lane) const;
    std::vector<std::string> Faults() const;
    std::size_t Lanes() const;
    // True once the lane's runs reached runs and it shows a verdict.
    bool Verdicts(int lane, unsigned runs) const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, station::LaneView> last_;
    std::map<int, std::vector<station::LaneState>> states_;
    std::map<int, std::vector<std::string>> records_;
    std::map<int, std::vector<std::string>> log_;
    std::vector<std::string> faults_;
    std::string recordsPath_;
    bool verdictBeforeRecord_ = false;
};

// A field of one of our flat JSON objects, as its text (a string without its quotes, a
// number, null); empty when there is no such field.
std::string Field(const std::string& json, const std::string& key);

std::vector<std::string> FileLines(const std::string& path);

station::StationConfig Config(station::JobName job, std::vector<std::string> ports,
                              const std::string& image, bool watch = false,
                              const std::string& records = "");

}  // namespace station_test
