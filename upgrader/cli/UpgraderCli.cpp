// vexa-upgrader-cli: the upgrader's two jobs from a terminal, over SSH or on a production
// line, through the same handlers, jobs and texts as the dialog.
#include <filesystem>
#include <optional>
#include <string>

#include "console/ConsoleOutput.h"
#include "console/ConsoleRun.h"
#include "console/ExitStatus.h"
#include "console/StopSignals.h"
#include "image/Sha256.h"
#include "upgrader/bootloader/McuProtocol.h"
#include "upgrader/bootloader/ProgramMcu.h"
#include "upgrader/bootloader/Protocol.h"
#include "upgrader/bootloader/UpgradeJob.h"
#include "upgrader/cli/CliOptions.h"
#include "upgrader/cli/ConsoleDialog.h"
#include "upgrader/job/JobRunner.h"
#include "upgrader/serial/Connect.h"
#include "upgrader/serial/Serial.h"

namespace upgrader::cli {
namespace {

using namespace protocol;

std::string Absolute(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::absolute(path, ignored).string();
}

int Run(const Options& options) {
    const console::ProgramSpec& program = Program();
    const std::optional<console::PortChoice> port =
        console::ChoosePort(options.port, kUpgraderComPorts);
    if (!port) {
        return console::UsageError(program, console::PortUsageError(options.port, kUpgraderComPorts));
    }
    console::ConsoleOutput out(
        options.json ? console::ConsoleOutput::Format::Json : console::ConsoleOutput::Format::Text,
        options.quiet);
    console::RunRecord record = console::BeginRun(options.commandName, *port);
    record.flashes = true;

    UpgradeState state;
    if (const std::string installed = console::InstalledImageFolder("vexa-upgrader");
        !installed.empty()) {
        for (const char* name : {kDspImageName, kMcuNewImageName, kMcuOldImageName}) {
            state.imageOverrides.emplace_back(name, installed + "/" + name);
        }
    }
    // Given on the command line: ahead of those, since the first entry for a name counts.
    auto give = [&](const char* name, const std::string& file) {
        if (!file.empty()) state.imageOverrides.insert(state.imageOverrides.begin(), {name, Absolute(file)});
    };
    give(kDspImageName, options.image);
    give(kMcuNewImageName, options.imageNew);
    give(kMcuOldImageName, options.imageOld);

    // Both commands ask the dialog's question first.
    std::optional<int> status = console::EndsBeforeJob(program, record, true, options.yes);
    if (!status) {
        ConsoleDialog dialog(state, out, options.port, options.yes);
        SerialPort serialPort;
        Upgrader upgrader{state, dialog, serialPort};
        JobRunner runner;
        // The handler connects and checks the image on this thread, as the dialog's does on
        // its own; the job then runs on the runner's thread.
        if (options.command == Command::Dsp) {
            OnUpgradeMainUnit(upgrader, runner);
        } else {
            OnUpdateMcu(upgrader, runner);
        }
        runner.Join();
        dialog.Finish();
        serialPort.Close();
        record.ended = state.outcome.Get();
        if (record.ended.kind == outcome::Kind::NotConfirmed) {
            record.reason = "not confirmed";
            console::PrintError(program, record.reason);
        }
        record.imageBlocks = state.totalBlocks.load();
        record.writtenBlocks = state.writtenBlocks.load();
        if (state.deviceChecksumRead.load()) record.deviceSum = state.deviceChecksum.load();
    }
    record.image = state.imagePath.Get();
    if (!record.image.empty()) record.imageSha256 = image::FileSha256(record.image);
    return console::FinishRun(out, record, status);
}

}  // namespace
}  // namespace upgrader::cli

int main(int argc, char** argv) {
    using namespace upgrader::cli;
    // Before any thread exists, so that every thread inherits the blocked stop signals.
    console::StopSignals signals;
    const console::CommandLine line = console::ParseCommandLine(Program(), argc, argv);
    if (const std::optional<int> done = console::AnswerCommandLine(Program(), line)) return *done;
    if (!signals.Ok()) {
        console::PrintError(Program(), "cannot watch for Ctrl-C");
        return console::kExitFailed;
    }
    const Options options = ReadOptions(line);
    if (options.command == Command::ListPorts) {
        return console::PrintPortList(upgrader::kUpgraderComPorts, options.json);
    }
    return Run(options);
}
