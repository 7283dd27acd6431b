// vexa-upgrader-cli: the upgrader's two jobs from a terminal, over SSH or on a production
// line, through the same handlers, jobs and texts as the dialog.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "image/ImageHold.h"
#include "console/ConsoleOutput.h"
#include "console/ConsoleRun.h"
#include "console/ExitStatus.h"
#include "console/ImageCheckReport.h"
#include "console/StopSignals.h"
#include "image/ImageCheck.h"
#include "image/Sha256.h"
#include "runs/JobThread.h"
#include "upgrader/bootloader/ImageInfo.h"
#include "upgrader/bootloader/ImageWalk.h"
#include "upgrader/bootloader/McuProtocol.h"
#include "upgrader/bootloader/Protocol.h"
#include "upgrader/cli/CliOptions.h"
#include "upgrader/cli/ConsoleDialog.h"
#include "upgrader/commands/UpdateMcu.h"
#include "upgrader/commands/UpgradeMainUnit.h"
#include "upgrader/serial/Connect.h"
#include "upgrader/serial/Serial.h"

namespace upgrader::cli {
namespace {

using namespace protocol;

std::string Absolute(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::absolute(path, ignored).string();
}

// The images a job takes: the installation's, and ahead of those (the first entry for a
// name counts) the files given on the command line (name, file; an empty file gives none).
void GiveImages(UpgradeState& state,
                const std::vector<std::pair<const char*, std::string>>& given) {
    if (const std::string installed = console::InstalledImageFolder("vexa-upgrader");
        !installed.empty()) {
        for (const char* name : {kDspImageName, kMcuNewImageName, kMcuOldImageName}) {
            state.imageOverrides.emplace_back(name, installed + "/" + name);
        }
    }
    for (const auto& [name, file] : given) {
        if (!file.empty()) {
            state.imageOverrides.insert(state.imageOverrides.begin(), {name, Absolute(file)});
        }
    }
}

// check: the image as the job would take it, with the job's own functions, and no port
// opened.
int RunCheck(const Options& options) {
    const console::ProgramSpec& program = Program();
    console::ConsoleOutput out(
        options.json ? console::ConsoleOutput::Format::Json : console::ConsoleOutput::Format::Text,
        options.quiet);
    if (const std::optional<int> status = console::OpenRunLog(program, out, options.log)) {
        return *status;
    }
    const bool mcu = options.checked == Command::Mcu;
    // The MCU job takes the image of the protocol the unit speaks: without a protocol or an
    // image named, both are checked, each with the protocol it serves.
    std::vector<std::string> protocols = {options.protocol == "legacy" ? "legacy" : "numbered"};
    if (mcu && options.protocol.empty() && options.image.empty())
        protocols = {"numbered", "legacy"};
    int status = console::kExitFinished;
    for (const std::string& protocol : mcu ? protocols : std::vector<std::string>{""}) {
        const bool legacy = protocol == "legacy";
        const char* name = !mcu ? kDspImageName : legacy ? kMcuOldImageName : kMcuNewImageName;
        UpgradeState state;
        GiveImages(state, {{name, options.image}});
        state.jobKind = mcu ? JobKind::UpdateMcu : JobKind::UpdateDsp;
        ImagePathFor(state, name);

        console::ImageCheckReport report;
        report.kind = mcu ? "mcu" : "dsp";
        report.protocol = protocol;
        report.format = mcu ? image::RecordFormat::SRecord : image::RecordFormat::IntelHex;
        report.image = state.imagePath.Get();
        report.verdict = CheckImage(state, report.format);
        report.refusal = RefusalText(image::ImageName(report.image, name), report.verdict);
        report.plan = PlanImage(!mcu     ? ImageKind::Dsp
                                : legacy ? ImageKind::McuLegacy
                                         : ImageKind::McuNumbered,
                                report.image);
        // Either refused is a line that cannot flash every unit it may meet.
        status = std::max(status, console::WriteImageCheck(out, report));
    }
    return status;
}

int Run(const Options& options) {
    // The images are read once for the whole run: the record's hash is that of what was sent.
    const image::ImageHold hold;
    const console::ProgramSpec& program = Program();
    const std::optional<console::PortChoice> port =
        console::ChoosePort(options.port, kUpgraderComPorts);
    if (!port) {
        return console::UsageError(program, console::PortUsageError(options.port, kUpgraderComPorts));
    }
    console::ConsoleOutput out(
        options.json ? console::ConsoleOutput::Format::Json : console::ConsoleOutput::Format::Text,
        options.quiet);
    if (const std::optional<int> status = console::OpenRunLog(program, out, options.log)) {
        return *status;
    }
    console::RunRecord record = console::BeginRun(options.commandName, *port);
    record.flashes = true;

    UpgradeState state;
    GiveImages(state, {{kDspImageName, options.image},
                       {kMcuNewImageName, options.imageNew},
                       {kMcuOldImageName, options.imageOld}});
    if (!options.protocol.empty()) {
        state.givenMcuProtocol = options.protocol == "legacy" ? ProtocolVariant::LegacyProtocol
                                                              : ProtocolVariant::NumberedProtocol;
    }

    // Both commands ask the dialog's question first.
    std::optional<int> status = console::EndsBeforeJob(program, record, true, options.yes);
    if (!status) {
        ConsoleDialog dialog(state, out, options.port, options.yes);
        SerialPort serialPort;
        Upgrader upgrader{state, dialog, serialPort};
        runs::JobThread runner;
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
        console::TakeCause(record, state);
        if (record.ended.kind == outcome::Kind::NotConfirmed) {
            record.reason = "not confirmed";
            console::PrintError(program, record.reason);
        }
        record.imageBlocks = state.totalBlocks.load();
        record.writtenBlocks = state.writtenBlocks.load();
        if (state.deviceChecksumRead.load()) record.deviceSum = state.deviceChecksum.load();
    }
    console::DescribeImage(record, state.imagePath.Get());
    return console::FinishRun(out, record, status);
}

}  // namespace
}  // namespace upgrader::cli

int main(int argc, char** argv) {
    using namespace upgrader::cli;
    // Before any thread exists, so that every thread inherits the blocked stop signals.
    console::StopSignals signals;
    console::CommandLine line;
    if (const std::optional<int> done = console::StartProgram(Program(), signals, argc, argv, line)) {
        return *done;
    }
    const Options options = ReadOptions(line);
    if (options.command == Command::ListPorts) {
        return console::PrintPortList(upgrader::kUpgraderComPorts, options.json);
    }
    if (options.command == Command::Check) return RunCheck(options);
    return Run(options);
}
