// vexa-upgrader-cli: the upgrader's two jobs from a terminal, over SSH or on a production
// line, through the same handlers, jobs and texts as the dialog.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "image/Sha256.h"
#include "platform/Clock.h"
#include "platform/ConsoleOutput.h"
#include "platform/ConsoleRun.h"
#include "platform/StopSignals.h"
#include "upgrader/bootloader/McuProtocol.h"
#include "upgrader/bootloader/ProgramMcu.h"
#include "upgrader/bootloader/Protocol.h"
#include "upgrader/bootloader/UpgradeJob.h"
#include "upgrader/cli/ConsoleDialog.h"
#include "upgrader/job/JobRunner.h"
#include "upgrader/serial/Connect.h"
#include "upgrader/serial/Serial.h"

#ifndef KESTRUNE_VERSION
#define KESTRUNE_VERSION "0"
#endif

namespace upgrader::cli {
namespace {

using namespace protocol;

using platform::kExitFailed;
using platform::kExitUsage;
constexpr const char* kProgram = "vexa-upgrader-cli";

constexpr const char* kShortUsage =
    "usage: vexa-upgrader-cli dsp|mcu|list-ports [--port PORT] [--image FILE]\n"
    "                         [--image-new FILE] [--image-old FILE] [--yes] [--quiet] [--json]\n";
constexpr const char* kHelp =
    "\n"
    "Programs the main unit's firmware over a serial line, as the vexa-upgrader dialog does,\n"
    "from a terminal or a script.\n"
    "\n"
    "Commands:\n"
    "  dsp         program dsp.hex into the main unit's DSP\n"
    "  mcu         detect the MCU bootloader's protocol and program mcu_new.mot (numbered\n"
    "              protocol) or mcu_old.mot (legacy protocol)\n"
    "  list-ports  list the serial ports COM0 to COM19: device, state, USB adapter, by-id\n"
    "\n"
    "The images are the dialog's: in lib/vexa-upgrader/ of the installation (beside the\n"
    "program in a build tree), unless an option below names another file.\n"
    "\n"
    "Options:\n"
    "  --port PORT       COM0 to COM19 (the table in the README; SERIAL_COM_MAP overrides it)\n"
    "                    or a device path: /dev/ttyUSB0, /dev/serial/by-id/..., a pty\n"
    "  --image FILE      dsp: the image to program instead of dsp.hex beside the program\n"
    "  --image-new FILE  mcu: the image for the numbered protocol instead of mcu_new.mot\n"
    "  --image-old FILE  mcu: the image for the legacy protocol instead of mcu_old.mot\n"
    "  --yes             answer yes to the dialog's question (\"are you sure?\"); without it\n"
    "                    the question is asked on the terminal, and refused when input is no\n"
    "                    terminal\n"
    "  --quiet           print only errors and the result\n"
    "  --json            one JSON object per line (log, progress, result) instead of text\n"
    "  -h, --help        this text\n"
    "  --version         the program's version\n"
    "\n"
    "Exit status: 0 the update finished; 1 it failed (connect fail, write fail, verify\n"
    "fail, version detect fail, image missing or refused); 2 usage error, or the port\n"
    "cannot be opened; 130 interrupted (Ctrl-C or SIGTERM).\n";

enum class Command { Dsp, Mcu, ListPorts };

struct Options {
    Command command = Command::Dsp;
    std::string commandName;
    std::string port;
    std::string image, imageNew, imageOld;
    bool yes = false, quiet = false, json = false;
};

void Error(const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
}

int UsageError(const std::string& text) {
    Error(text);
    std::fputs(kShortUsage, stderr);
    std::fputs("Try 'vexa-upgrader-cli --help' for more.\n", stderr);
    return kExitUsage;
}

// 0: options taken; otherwise the exit status (help, version or a usage error).
std::optional<int> Parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::printf("%s%s", kShortUsage, kHelp);
            return 0;
        }
        if (arg == "--version") {
            std::printf("vexa-upgrader-cli %s\n", KESTRUNE_VERSION);
            return 0;
        }
    }
    bool haveCommand = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::optional<std::string> value;
        if (const std::size_t equals = arg.find('='); arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg.resize(equals);
        }
        if (arg == "--yes" || arg == "--quiet" || arg == "--json") {
            if (value) return UsageError("option " + arg + " takes no value");
            (arg == "--yes" ? options.yes : arg == "--quiet" ? options.quiet : options.json) = true;
        } else if (arg == "--port" || arg == "--image" || arg == "--image-new" ||
                   arg == "--image-old") {
            if (!value && i + 1 < argc) value = argv[++i];
            if (!value || value->empty()) return UsageError("option " + arg + " needs a value");
            std::string& field = arg == "--port"        ? options.port
                                 : arg == "--image"     ? options.image
                                 : arg == "--image-new" ? options.imageNew
                                                        : options.imageOld;
            field = *value;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError("unknown option " + arg);
        } else if (haveCommand) {
            return UsageError("unexpected argument " + arg);
        } else if (arg == "dsp" || arg == "mcu" || arg == "list-ports") {
            options.command = arg == "dsp" ? Command::Dsp : arg == "mcu" ? Command::Mcu : Command::ListPorts;
            options.commandName = arg;
            haveCommand = true;
        } else {
            return UsageError("unknown command " + arg);
        }
    }
    if (!haveCommand) return UsageError("no command given");
    if (options.command != Command::Dsp && !options.image.empty()) {
        return UsageError("option --image does not apply to " + options.commandName);
    }
    if (options.command != Command::Mcu && !(options.imageNew.empty() && options.imageOld.empty())) {
        return UsageError("options --image-new and --image-old apply to mcu only");
    }
    if (options.command != Command::ListPorts && options.port.empty()) {
        return UsageError("--port is required for " + options.commandName);
    }
    return std::nullopt;
}

std::string Absolute(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::absolute(path, ignored).string();
}

int Run(const Options& options, const platform::StopSignals& signals) {
    platform::RunRecord record;
    record.command = options.commandName;
    record.flashes = true;
    record.port = platform::ChoosePort(options.port);
    if (record.port.device.empty()) {
        return UsageError("--port " + options.port + ": not a COM name (COM0 to COM19) or a device path");
    }
    platform::ConsoleOutput out(
        options.json ? platform::ConsoleOutput::Format::Json : platform::ConsoleOutput::Format::Text,
        options.quiet);
    record.started = platform::UtcTimestamp();
    const uint32_t startMs = platform::TickMs();

    UpgradeState state;
    if (const std::string installed = platform::InstalledImageFolder("vexa-upgrader");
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

    int status = kExitUsage;
    if (record.port.info.access != platform::PortAccess::Available) {
        record.reason = platform::AccessText(record.port.info);
        record.ended = outcome::Of(outcome::Kind::PortRefused);
        Error(options.port + " (" + record.port.device + "): " + record.reason);
    } else {
        ConsoleDialog dialog(state, out, options.port, options.yes);
        SerialPort port;
        Upgrader upgrader{state, dialog, port};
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
        port.Close();
        record.ended = state.outcome.Get();
        // Ctrl-C at the question is an interruption like any other.
        if (record.ended.kind == outcome::Kind::NotConfirmed && signals.Received() != 0) {
            record.ended = outcome::Of(outcome::Kind::Interrupted);
        }
        status = platform::ExitStatusFor(record.ended);
        if (record.ended.kind == outcome::Kind::NotConfirmed) {
            const bool terminal = isatty(STDIN_FILENO) == 1;
            record.reason = terminal ? "not confirmed" : "the update asks first: give --yes when input is no terminal";
            Error(record.reason);
            status = terminal ? kExitFailed : kExitUsage;
        }
        record.imageBlocks = state.totalBlocks.load();
        record.writtenBlocks = state.writtenBlocks.load();
        if (state.deviceChecksumRead.load()) record.deviceSum = state.deviceChecksum.load();
    }
    record.image = state.imagePath.Get();
    if (!record.image.empty()) record.imageSha256 = image::FileSha256(record.image);
    return platform::FinishRunRecord(out, record, status, startMs);
}

}  // namespace
}  // namespace upgrader::cli

int main(int argc, char** argv) {
    using namespace upgrader::cli;
    // Before any thread exists, so that every thread inherits the blocked stop signals.
    platform::StopSignals signals;
    Options options;
    if (const std::optional<int> done = Parse(argc, argv, options)) return *done;
    if (!signals.Ok()) {
        Error("cannot watch for Ctrl-C");
        return kExitFailed;
    }
    platform::ApplyTestTimeScale();
    if (options.command == Command::ListPorts) {
        return platform::PrintPortList(upgrader::kUpgraderComPorts, options.json);
    }
    return Run(options, signals);
}
