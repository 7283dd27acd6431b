// What a station runs: one job and one image for every lane, the ports that become its
// lanes, when a lane starts, and where the records go.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace station {

// kestrune's three jobs and the main unit's two (with its MCU protocol detection).
enum class JobName { InverterDsp, InverterMcu, InverterModule, UnitDsp, UnitMcu };

std::optional<JobName> JobNamed(std::string_view name);
const char* NameOf(JobName job);
// The main unit's jobs: a lane may be started by the unit's own announcement.
bool IsUnitJob(JobName job);
// The COM names of the job's program: COM0 to COM29 for kestrune's, COM0 to COM19 for the
// main unit's.
int ComPortCount(JobName job);
// The question the job's dialog asks before each run, word for word ("You will update
// firmware, are you sure?"); empty when it asks none. A station asks it once, at its start.
std::string StartQuestion(JobName job);
// The station's name when none is given: the machine's host name, or "station".
std::string HostStationName();

struct StationConfig {
    JobName job = JobName::InverterDsp;
    // As given: COM names, device paths, globs over device paths (wildcards in the last
    // part only). Each path is a lane, each match of a glob too.
    std::vector<std::string> ports;
    // Empty: the image the dialog would program (the installation's, or the one beside
    // the program). inverter-module has no fixed name and needs one.
    std::string image;
    std::string imageNew;  // unit-mcu: the numbered protocol's image instead of mcu_new.mot
    std::string imageOld;  // unit-mcu: the legacy protocol's image instead of mcu_old.mot
    // The image's SHA-256 (64 hex digits) that the shift is locked to: the station refuses
    // an image whose hash differs. Empty: not locked.
    std::string imageSha256;
    // unit-mcu: "numbered" or "legacy", taken without detecting it; empty: detected.
    std::string mcuProtocol;
    // inverter-dsp and inverter-module: the programming rate (4800, 9600, 19200, 38400).
    std::optional<uint32_t> baud;
    // Without: every lane runs once, at once. With: lanes start whenever their board comes
    // (see Station.h), and a glob's new matches become new lanes.
    bool watch = false;
    std::string recordsPath;  // empty: no records file
    // Each board run's whole log, stamped, goes to a file of its own in this folder, named
    // in its record; empty: none.
    std::string logDir;
    std::string stationName;  // "station" of each record
    // The dialogs' question ("are you sure?") was answered yes at the start, once for all.
    bool confirmed = false;
};

}  // namespace station
