// kestrune-cli: the flasher's jobs from a terminal, over SSH or on a production line. The
// jobs are the dialog's own (the same code, the same texts); this front end only chooses
// them from the command line and shows what they report.
#include <filesystem>
#include <optional>
#include <string>

#include "image/ImageHold.h"
#include "console/ConsoleOutput.h"
#include "console/ConsoleRun.h"
#include "console/ExitStatus.h"
#include "console/ImageCheckReport.h"
#include "console/Json.h"
#include "console/Question.h"
#include "console/StopSignals.h"
#include "image/Sha256.h"
#include "kestrune/bootloader/FlashJob.h"
#include "kestrune/bootloader/ImageWalk.h"
#include "kestrune/bootloader/Protocol.h"
#include "kestrune/cli/CliOptions.h"
#include "kestrune/cli/ConsoleDialog.h"
#include "kestrune/image/ImageFile.h"
#include "kestrune/serial/Ports.h"
#include "kestrune/serial/SerialLink.h"
#include "kestrune/service/ServiceOperations.h"
#include "kestrune/service/StatusReply.h"
#include "platform/ComMap.h"
#include "platform/ShutdownRequest.h"
#include "runs/JobThread.h"

namespace kestrune::cli {
namespace {

constexpr const char* kStandbyQuestion =
    "standby: the inverter goes into standby and is sent its command word 0x8000. Continue?";

const char* ImageName(Command command) {
    return command == Command::Mcu ? protocol::kMcuImageName : protocol::kDspImageName;
}

bool Flashes(Command command) {
    return command == Command::Dsp || command == Command::Mcu || command == Command::Module;
}

// The service operations end here: an operation that was cut short by Ctrl-C is
// interrupted, whatever it managed before.
void EndService(JobState& job, outcome::Kind ended) {
    job.outcome.Set(platform::ShutdownRequested() ? outcome::Kind::Interrupted : ended);
}

// The run itself, on the job thread, as the dialog's JobThread runs it. Each job sets its
// outcome where it ends; the service operations have theirs set here.
void RunJob(const Options& options, Flasher& flasher, ConsoleDialog& dialog) {
    JobState& job = flasher.job;
    // The service operations open the port themselves, without the baud switch.
    auto openForService = [&]() {
        OpenPort(flasher, false);
        if (!flasher.link.serialPort.IsOpen()) return false;
        if (options.baud && flasher.link.serialPort.Setup(*options.baud) != 0) {
            dialog.LogError(kSetupFail);
            flasher.link.serialPort.Close();
            return false;
        }
        return true;
    };
    switch (options.command) {
        case Command::Dsp:
        case Command::Mcu:
        case Command::Version:
            RunFlashJob(flasher);
            return;
        case Command::Module:
            RunModuleJob(flasher, job.imageOverride);
            return;
        case Command::Status: {
            int replies = 0;
            StatusPoll(flasher, options.passes, [&](const std::string& line) {
                if (!line.empty()) ++replies;
                const std::optional<std::vector<std::string>> fields =
                    options.raw ? std::nullopt : ReadStatusReply(line);
                // A line that is no status reading is shown as it came, never as one.
                if (!fields) return dialog.Note(line, outcome::Severity::Info);
                std::vector<std::string> text = {"Status reply " + std::to_string(replies) + ":"};
                console::JsonObject json;
                for (std::size_t i = 0; i < kStatusFieldCount; ++i) {
                    const StatusField& field = kStatusFields[i];
                    const std::string& value = (*fields)[i];
                    text.push_back("  " + std::string(field.name) + ": " +
                                   (field.bits ? value : StatusNumberJson(value)) +
                                   (*field.unit != '\0' ? " " + std::string(field.unit) : ""));
                    field.bits ? json.Add(field.key, value)
                               : json.AddRaw(field.key, StatusNumberJson(value));
                }
                dialog.StatusReply(line, text, json.Text());
            });
            if (!flasher.link.serialPort.IsOpen()) return EndService(job, outcome::Kind::PortRefused);
            ClosePort(flasher);
            if (replies == 0) {
                dialog.Note("no status reply", outcome::Severity::Error);
                return EndService(job, outcome::Kind::NoAnswer);
            }
            return EndService(job, outcome::Kind::Finished);
        }
        case Command::Standby:
        case Command::SetClock: {
            if (!openForService()) return EndService(job, outcome::Kind::PortRefused);
            const bool standby = options.command == Command::Standby;
            std::string setTo;
            const bool done = standby ? StandbyCycle(flasher, options.slave)
                                      : SetClock(flasher, options.slave, &setTo);
            dialog.Note(standby ? (done ? "Standby cycle confirmed" : "Standby cycle fail")
                        : done  ? "Clock set to " + setTo + " (this computer's local time)"
                                : "Set clock fail",
                        done ? outcome::Severity::Info : outcome::Severity::Error);
            ClosePort(flasher);
            return EndService(job, done ? outcome::Kind::Finished : outcome::Kind::WriteFail);
        }
        case Command::ListPorts:
        case Command::Check:
            break;
    }
}

// The image of a run of command (dsp, mcu, module): --image, else the dialog's, where the
// installation keeps it or beside the program. The record names it wherever the program
// was started from.
void ChooseImage(const Options& options, Command command, JobState& job) {
    std::error_code ignored;
    const std::string imageGiven = options.image.empty()
                                       ? std::string()
                                       : std::filesystem::absolute(options.image, ignored).string();
    job.imageOverride = imageGiven;
    if (imageGiven.empty() && (command == Command::Dsp || command == Command::Mcu)) {
        const std::string installed = console::InstalledImageFolder("kestrune");
        if (!installed.empty()) job.imageOverride = installed + "/" + ImageName(command);
    }
    if (command == Command::Module) {
        job.imagePath = imageGiven;
    } else {
        LocateImage(job, ImageName(command));
    }
}

// check: the image as the job of options.checked would take it, with the job's own
// functions, and no port opened.
int RunCheck(const Options& options) {
    const console::ProgramSpec& program = Program();
    if (options.checked == Command::Module && options.image.empty()) {
        return console::UsageError(
            program, "--image is required for check module (a module image has no fixed name)");
    }
    console::ConsoleOutput out(
        options.json ? console::ConsoleOutput::Format::Json : console::ConsoleOutput::Format::Text,
        options.quiet);
    if (const std::optional<int> status = console::OpenRunLog(program, out, options.log)) {
        return *status;
    }
    JobState job;
    ChooseImage(options, options.checked, job);
    const ImageKind kind = options.checked == Command::Module ? ImageKind::Module
                           : options.checked == Command::Mcu  ? ImageKind::Mcu
                                                              : ImageKind::Dsp;
    console::ImageCheckReport report;
    report.kind = options.checked == Command::Module ? "module"
                  : options.checked == Command::Mcu  ? "mcu"
                                                     : "dsp";
    report.format =
        kind == ImageKind::Module ? image::RecordFormat::SRecord : image::RecordFormat::IntelHex;
    report.image = job.imagePath;
    const ImagePreflight preflight = PreflightImage(kind, job.imagePath);
    report.verdict = preflight.verdict;
    report.refusal = preflight.refusal;
    report.plan = PlanImage(kind, job.imagePath);
    return console::WriteImageCheck(out, report);
}

int Run(const Options& options) {
    // The image is read once for the whole run: the record's hash is that of what was sent.
    const image::ImageHold hold;
    const console::ProgramSpec& program = Program();
    // Which device the port names, and whether we may have it: said in plain words before
    // anything is sent.
    const std::optional<console::PortChoice> port =
        console::ChoosePort(options.port, platform::kComPortCount);
    if (!port) {
        return console::UsageError(program,
                                   console::PortUsageError(options.port, platform::kComPortCount));
    }
    console::ConsoleOutput out(
        options.json ? console::ConsoleOutput::Format::Json : console::ConsoleOutput::Format::Text,
        options.quiet);
    if (const std::optional<int> status = console::OpenRunLog(program, out, options.log)) {
        return *status;
    }
    console::RunRecord record = console::BeginRun(options.commandName, *port);

    JobState job;
    record.flashes = Flashes(options.command);
    if (record.flashes) {
        ChooseImage(options, options.command, job);
        console::DescribeImage(record, job.imagePath);
    }

    const bool asks = options.command == Command::Standby;
    if (const std::optional<int> ended = console::EndsBeforeJob(program, record, asks, options.yes)) {
        return console::FinishRun(out, record, *ended);
    }
    if (asks && !options.yes && console::AskOnTerminal(kStandbyQuestion) != console::Answer::Yes) {
        // Ctrl-C at the question is an interruption like any other.
        record.ended = outcome::Of(platform::ShutdownRequested() ? outcome::Kind::Interrupted
                                                                 : outcome::Kind::NotConfirmed);
        if (record.ended.kind == outcome::Kind::NotConfirmed) {
            record.reason = "standby not confirmed";
            console::PrintError(program, record.reason);
        }
        return console::FinishRun(out, record);
    }

    const int baudIndex = options.command == Command::Mcu ? 2
                          : options.baud                  ? BaudIndexOf(*options.baud)
                                                          : 2;
    job.jobKind = options.command == Command::Dsp       ? JobKind::UpdateDsp
                  : options.command == Command::Mcu     ? JobKind::UpdateMcu
                  : options.command == Command::Version ? JobKind::ReadVersion
                                                        : JobKind::NoJob;
    ConsoleDialog dialog(job, out, {options.port, baudIndex, record.flashes});
    SerialLink link;
    Flasher flasher{job, dialog, link};
    runs::JobThread jobThread;
    std::string error;
    if (!jobThread.Start([&] { RunJob(options, flasher, dialog); }, &error)) {
        console::PrintError(program, "cannot start the job thread: " + error);
        return console::kExitFailed;
    }
    jobThread.Join();
    dialog.Finish();
    link.serialPort.Close();
    record.ended = job.outcome.Get();
    console::TakeCause(record, job);
    record.imageBlocks = job.totalBlocks.load();
    record.writtenBlocks = job.writtenBlocks.load();
    if (job.deviceChecksumRead.load()) {
        record.deviceSum = static_cast<uint16_t>(job.deviceChecksum.load() & 0xFFFFu);
    }
    return console::FinishRun(out, record);
}

}  // namespace
}  // namespace kestrune::cli

int main(int argc, char** argv) {
    using namespace kestrune::cli;
    // First of all, before any thread exists: every thread must inherit the blocked stop
    // signals, or one of them would take the signal the default way and kill the process
    // with the port's settings unrestored.
    console::StopSignals signals;
    console::CommandLine line;
    if (const std::optional<int> done = console::StartProgram(Program(), signals, argc, argv, line)) {
        return *done;
    }
    const Options options = ReadOptions(line);
    if (options.command == Command::ListPorts) {
        return console::PrintPortList(platform::kComPortCount, options.json);
    }
    if (options.command == Command::Check) return RunCheck(options);
    return Run(options);
}
