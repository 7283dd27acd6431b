// What every console front end does around a run: the images an installation keeps, the
// port listing, what can end a run before its job, and the record of the run's result,
// as text or JSON, for a production line's records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "console/CommandLine.h"
#include "console/ConsoleOutput.h"
#include "console/PortChoice.h"
#include "runs/RunState.h"
#include "console/StopSignals.h"
#include "outcome/Outcome.h"

namespace console {

// What every console program does first, once its StopSignals stand: the command line read
// from the program's table, its help, version and usage errors answered, the stop signals
// watched. The exit status when the program is done with that; nothing when line holds a
// run.
std::optional<int> StartProgram(const ProgramSpec& program, const StopSignals& signals, int argc,
                                const char* const* argv, CommandLine& line);

// Installed, a dialog program keeps its images in lib/<program>/ of the installation, beside
// which the console programs' bin/ lies: a console front end looks there too, so both
// program the same files. Empty where there is no such folder (a build tree, where the
// images lie beside the programs).
std::string InstalledImageFolder(const std::string& dialogProgram);

// list-ports: every COM name below comCount with a device, one line (or JSON object) each.
int PrintPortList(int comCount, bool json);
// The port as one JSON object (no line end).
std::string PortJson(const platform::PortInfo& port);

// What a production line's records keep of a run: which firmware went into which board.
struct RunRecord {
    std::string command;
    PortChoice port;
    bool flashes = false;  // the fields below are for runs that program an image
    std::string image;
    std::optional<std::string> imageSha256;
    std::optional<uint64_t> imageSize;  // bytes
    uint32_t imageBlocks = 0;
    uint32_t writtenBlocks = 0;
    std::optional<uint16_t> deviceSum;
    outcome::Outcome ended;
    int exitStatus = 0;
    std::string started;   // UtcTimestamp
    uint32_t startMs = 0;  // platform::TickMs
    uint32_t durationMs = 0;
    std::string reason;  // why the run did not begin, if it did not
    // Why the job failed, as it told (runs::TellCause), and the block it stopped at: the
    // record's "reason" (when the run began) and "at_block".
    std::string cause;
    std::optional<uint32_t> atBlock;
};

// The job's cause of a failure, from its state once it has ended.
void TakeCause(RunRecord& record, const runs::RunState& run);

// --log FILE, when given: opened for appending before anything is sent. A file that
// cannot be opened ends the run there (said on standard error, kExitUsage).
std::optional<int> OpenRunLog(const ProgramSpec& program, ConsoleOutput& out,
                              const std::string& path);

// A 16-bit sum as the records write it: four upper-case hexadecimal digits.
std::string SumText(uint16_t sum);

// A run begins: its command and port, and the time.
RunRecord BeginRun(const std::string& command, const PortChoice& port);
// The image the run programs: its path, SHA-256 and size (the last two when it can be
// read).
void DescribeImage(RunRecord& record, const std::string& path);

// What ends a run before its job, in the order every run checks it: a port that cannot be
// had, then a question that nobody can answer (asks: the job asks first; yes: --yes).
// Says why on standard error and gives the record its outcome and reason; the exit status
// when the run ends here, nothing when the job may run.
std::optional<int> EndsBeforeJob(const ProgramSpec& program, RunRecord& record, bool asks,
                                 bool yes);

// The end of a run: its exit status (from its outcome, unless given) and how long it took,
// written. Returns the exit status.
int FinishRun(ConsoleOutput& out, RunRecord& record, std::optional<int> exitStatus = std::nullopt);
// The record as the output's format has it: one JSON object, or the "Result: ..." line.
void WriteRunRecord(ConsoleOutput& out, const RunRecord& record);
std::string RunRecordJson(const RunRecord& record);
std::string RunRecordText(const RunRecord& record);

}  // namespace console
