// kestrune-cli: the flasher's jobs from a terminal, over SSH or on a production line. The
// jobs are the dialog's own (the same code, the same texts); this front end only chooses
// them from the command line and shows what they report.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "image/Sha256.h"
#include "kestrune/bootloader/FlashJob.h"
#include "kestrune/bootloader/Protocol.h"
#include "kestrune/cli/CliOptions.h"
#include "kestrune/cli/ConsoleDialog.h"
#include "kestrune/image/ImageFile.h"
#include "kestrune/serial/Ports.h"
#include "kestrune/serial/SerialLink.h"
#include "kestrune/service/ServiceOperations.h"
#include "platform/Clock.h"
#include "platform/ComMap.h"
#include "platform/ConsoleOutput.h"
#include "platform/Json.h"
#include "platform/PortList.h"
#include "platform/StopSignals.h"
#include "platform/System.h"

#ifndef KESTRUNE_VERSION
#define KESTRUNE_VERSION "0"
#endif

namespace kestrune::cli {
namespace {

constexpr int kExitFinished = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr const char* kProgram = "kestrune-cli";
constexpr const char* kStandbyQuestion =
    "standby: the inverter goes into standby and is sent its command word 0x8000. Continue?";

void Error(const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
}

// The tests run the program on a sped-up clock, as they run the jobs in-process.
void ApplyTestTimeScale() {
    const char* scale = std::getenv("KESTRUNE_TEST_TIME_SCALE");
    if (scale == nullptr) return;
    const long factor = std::strtol(scale, nullptr, 10);
    if (factor > 1 && factor <= 1000) platform::SetTimeScale(static_cast<unsigned>(factor));
}

int ListPorts(const Options& options) {
    const std::vector<platform::PortInfo> ports = platform::ListComPorts();
    for (const platform::PortInfo& port : ports) {
        if (options.json) {
            std::printf("%s\n", platform::PortJson(port).c_str());
        } else {
            std::printf("%-6s %s: %s\n", port.comName.c_str(), platform::IdentityText(port).c_str(),
                        platform::AccessText(port).c_str());
        }
    }
    if (ports.empty() && !options.json) std::printf("no serial ports found\n");
    return kExitFinished;
}

struct RunResult {
    int status = kExitFailed;
    std::string outcome;
};

const char* ImageName(Command command) {
    return command == Command::Mcu ? protocol::kMcuImageName : protocol::kDspImageName;
}

// Installed, the dialog keeps its images in lib/kestrune/ of the installation, beside which
// our bin/ lies: the console program looks there too, so both program the same files. In
// a build tree there is no such folder and the images lie beside the program, as ever.
std::string InstalledImageFolder() {
    std::filesystem::path folder = std::filesystem::path(platform::ProgramPath()).parent_path();
    folder = folder.parent_path() / "lib" / "kestrune";
    std::error_code error;
    return std::filesystem::is_directory(folder, error) ? folder.string() : std::string();
}

bool Flashes(Command command) {
    return command == Command::Dsp || command == Command::Mcu || command == Command::Module;
}

// The run itself, on the job thread, as the dialog's JobThread runs it.
RunResult RunJob(const Options& options, Flasher& flasher, ConsoleDialog& dialog) {
    JobState& job = flasher.job;
    RunResult result;
    auto finishedOrFailed = [&] {
        if (!dialog.Connected()) return RunResult{kExitUsage, "port-error"};
        if (job.progressPhase.load() == ProgressPhase::Finished) {
            return RunResult{kExitFinished, "finished"};
        }
        return RunResult{kExitFailed, "failed"};
    };
    // The service operations open the port themselves, without the baud switch.
    auto openForService = [&]() {
        OpenPort(flasher, false);
        if (!flasher.link.serialPort.IsOpen()) return false;
        if (options.baud && flasher.link.serialPort.Setup(*options.baud) != 0) {
            dialog.LogLine(kSetupFail);
            flasher.link.serialPort.Close();
            return false;
        }
        return true;
    };
    switch (options.command) {
        case Command::Dsp:
        case Command::Mcu:
            RunFlashJob(flasher);
            return finishedOrFailed();
        case Command::Module:
            RunModuleJob(flasher, job.imageOverride);
            return finishedOrFailed();
        case Command::Version:
            RunFlashJob(flasher);
            return dialog.Connected() ? RunResult{kExitFinished, "finished"}
                                      : RunResult{kExitUsage, "port-error"};
        case Command::Status: {
            int replies = 0;
            StatusPoll(flasher, options.passes, [&](const std::string& line) {
                if (!line.empty()) ++replies;
                dialog.Note(line, false);
            });
            if (!flasher.link.serialPort.IsOpen()) return {kExitUsage, "port-error"};
            ClosePort(flasher);
            if (replies == 0) {
                dialog.Note("no status reply", true);
                return {kExitFailed, "failed"};
            }
            return {kExitFinished, "finished"};
        }
        case Command::Standby:
        case Command::SetClock: {
            if (!openForService()) return {kExitUsage, "port-error"};
            const bool standby = options.command == Command::Standby;
            const bool done = standby ? StandbyCycle(flasher, options.slave)
                                      : SetClock(flasher, options.slave);
            dialog.Note(standby ? (done ? "Standby cycle confirmed" : "Standby cycle fail")
                                : (done ? "Clock set" : "Set clock fail"),
                        !done);
            ClosePort(flasher);
            return done ? RunResult{kExitFinished, "finished"} : RunResult{kExitFailed, "failed"};
        }
        case Command::ListPorts:
            break;
    }
    return result;
}

int Run(const Options& options, const platform::StopSignals& signals) {
    // Which device the port names, and whether we may have it: said in plain words before
    // anything is sent.
    const bool isPath = options.port.front() == '/';
    const std::string device = isPath ? options.port : platform::ComDevicePath(options.port);
    if (device.empty()) {
        Error("--port " + options.port + ": not a COM name (COM0 to COM29) or a device path");
        std::fputs(UsageText(false).c_str(), stderr);
        return kExitUsage;
    }
    const platform::PortInfo port =
        platform::DescribePort(isPath ? std::string() : options.port, device);
    platform::ConsoleOutput out(
        options.json ? platform::ConsoleOutput::Format::Json : platform::ConsoleOutput::Format::Text,
        options.quiet);
    const std::string started = platform::UtcTimestamp();
    const uint32_t startMs = platform::TickMs();

    JobState job;
    // The record names the image wherever the program was started from.
    std::error_code ignored;
    const std::string imageGiven =
        options.image.empty() ? std::string() : std::filesystem::absolute(options.image, ignored).string();
    job.imageOverride = imageGiven;
    if (imageGiven.empty() && (options.command == Command::Dsp || options.command == Command::Mcu)) {
        const std::string installed = InstalledImageFolder();
        if (!installed.empty()) job.imageOverride = installed + "/" + ImageName(options.command);
    }
    std::optional<std::string> imageDigest;
    if (Flashes(options.command)) {
        if (options.command == Command::Module) {
            job.imagePath = imageGiven;
        } else if (!LocateImage(job, ImageName(options.command))) {
            Error("image " + job.imagePath + " not found");
        }
        imageDigest = image::FileSha256(job.imagePath);
    }
    const std::string imagePath = job.imagePath;

    RunResult result{kExitUsage, "port-error"};
    bool ran = false;
    if (port.access != platform::PortAccess::Available) {
        Error(options.port + " (" + device + "): " + platform::AccessText(port));
    } else if (options.command == Command::Standby && !options.yes &&
               platform::AskOnTerminal(kStandbyQuestion) != platform::Answer::Yes) {
        Error(isatty(STDIN_FILENO) == 1 ? "standby not confirmed"
                                        : "standby asks first: give --yes when input is no terminal");
        result = {isatty(STDIN_FILENO) == 1 ? kExitFailed : kExitUsage, "refused"};
    } else {
        ran = true;
        const int baudIndex = options.command == Command::Mcu ? 2
                              : options.baud                  ? BaudIndexOf(*options.baud)
                                                              : 2;
        const bool negotiate = Flashes(options.command);
        job.jobKind = options.command == Command::Dsp   ? JobKind::UpdateDsp
                      : options.command == Command::Mcu ? JobKind::UpdateMcu
                      : options.command == Command::Version ? JobKind::ReadVersion
                                                            : JobKind::NoJob;
        ConsoleDialog dialog(job, out, {options.port, baudIndex, negotiate});
        SerialLink link(job);
        Flasher flasher{job, dialog, link};
        std::thread jobThread([&] { result = RunJob(options, flasher, dialog); });
        jobThread.join();
        dialog.Finish();
        link.serialPort.Close();
        if (dialog.PortRefused()) result = {kExitUsage, "port-error"};
        if (signals.Received() != 0) result = {platform::kExitInterrupted, "interrupted"};

        platform::JsonObject record;
        record.Add("type", "result").Add("command", options.commandName);
        record.Add("port", options.port).Add("device", device);
        if (port.usb.serial.empty()) {
            record.AddNull("usb_serial");
        } else {
            record.Add("usb_serial", port.usb.serial);
        }
        if (Flashes(options.command)) {
            record.Add("image", imagePath);
            if (imageDigest) {
                record.Add("image_sha256", *imageDigest);
            } else {
                record.AddNull("image_sha256");
            }
            record.AddNumber("image_blocks", job.totalBlocks.load());
            record.AddNumber("written_blocks", job.writtenBlocks.load());
            if (dialog.ReachedVerification()) {
                char sum[8];
                std::snprintf(sum, sizeof sum, "%04X", job.deviceChecksum.load() & 0xFFFFu);
                record.Add("device_sum", sum);
            } else {
                record.AddNull("device_sum");
            }
        }
        record.Add("outcome", result.outcome).AddNumber("exit_status", result.status);
        record.Add("started", started).Add("ended", platform::UtcTimestamp());
        record.AddNumber("duration_ms", platform::TickMs() - startMs);
        if (options.json) {
            out.Record(record.Text());
        } else {
            std::string line = "Result: " + result.outcome + " (" + options.commandName + " on " +
                               options.port + (isPath ? "" : " " + device);
            if (!port.usb.serial.empty()) line += ", adapter " + port.usb.serial;
            if (Flashes(options.command)) {
                line += ", image " + imagePath;
                if (imageDigest) line += " sha256 " + *imageDigest;
                if (dialog.ReachedVerification()) {
                    char sum[8];
                    std::snprintf(sum, sizeof sum, "%04X", job.deviceChecksum.load() & 0xFFFFu);
                    line += ", device sum " + std::string(sum);
                }
            }
            line += ", " + std::to_string((platform::TickMs() - startMs) / 1000) + " s)";
            out.Line(line);
        }
    }
    if (!ran && options.json) {
        out.Record(platform::JsonObject()
                       .Add("type", "result")
                       .Add("command", options.commandName)
                       .Add("port", options.port)
                       .Add("device", device)
                       .Add("outcome", result.outcome)
                       .AddNumber("exit_status", result.status)
                       .Add("reason", platform::AccessText(port))
                       .Text());
    }
    return result.status;
}

}  // namespace
}  // namespace kestrune::cli

int main(int argc, char** argv) {
    using namespace kestrune::cli;
    // First of all, before any thread exists: every thread must inherit the blocked stop
    // signals, or one of them would take the signal the default way and kill the process
    // with the port's settings unrestored.
    platform::StopSignals signals;
    const Parsed parsed = ParseOptions(argc, argv);
    switch (parsed.kind) {
        case Parsed::Kind::Help:
            std::fputs(UsageText(true).c_str(), stdout);
            return 0;
        case Parsed::Kind::Version:
            std::printf("kestrune-cli %s\n", KESTRUNE_VERSION);
            return 0;
        case Parsed::Kind::UsageError:
            Error(parsed.error);
            std::fputs(UsageText(false).c_str(), stderr);
            return kExitUsage;
        case Parsed::Kind::Run:
            break;
    }
    if (!signals.Ok()) {
        Error("cannot watch for Ctrl-C");
        return kExitFailed;
    }
    ApplyTestTimeScale();
    if (parsed.options.command == Command::ListPorts) return ListPorts(parsed.options);
    return Run(parsed.options, signals);
}
