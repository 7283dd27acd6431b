// What both programs' console front ends share around a run: the port named on the command
// line, the port listing, and the record of a run's result, as text or JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "outcome/Outcome.h"
#include "platform/ConsoleOutput.h"
#include "platform/PortList.h"

namespace platform {

// The exit statuses of both console front ends.
inline constexpr int kExitFinished = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;  // a usage error, or the port cannot be had

// The exit status of a run that ended with this outcome.
int ExitStatusFor(outcome::Outcome ended);

// The tests run a console program on a sped-up clock (KESTRUNE_TEST_TIME_SCALE), as they
// run the jobs in-process.
void ApplyTestTimeScale();

// Installed, a dialog program keeps its images in lib/<program>/ of the installation, beside
// which the console programs' bin/ lies: a console front end looks there too, so both
// program the same files. Empty where there is no such folder (a build tree, where the
// images lie beside the programs).
std::string InstalledImageFolder(const std::string& dialogProgram);

// list-ports: every COM name below comCount with a device, one line (or JSON object) each.
int PrintPortList(int comCount, bool json);

// --port: a COM name (through the table and SERIAL_COM_MAP) or a device path.
struct PortChoice {
    std::string given;
    std::string device;  // empty: the name maps to nothing
    bool isPath = false;
    PortInfo info;       // what the probe found, and who the adapter is
};
PortChoice ChoosePort(const std::string& given);

// What a production line's records keep of a run: which firmware went into which board.
struct RunRecord {
    std::string command;
    PortChoice port;
    bool flashes = false;  // the fields below are for runs that program an image
    std::string image;
    std::optional<std::string> imageSha256;
    uint32_t imageBlocks = 0;
    uint32_t writtenBlocks = 0;
    std::optional<uint16_t> deviceSum;
    outcome::Outcome ended;
    int exitStatus = 0;
    std::string started;
    uint32_t durationMs = 0;
    std::string reason;  // why the run did not begin, if it did not
};
void WriteRunRecord(ConsoleOutput& out, const RunRecord& record);
// The end of a run: its exit status and how long it took since startMs (TickMs), written.
// Returns the exit status.
int FinishRunRecord(ConsoleOutput& out, RunRecord& record, int exitStatus, uint32_t startMs);

}  // namespace platform
