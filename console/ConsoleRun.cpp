/*
 * Carries a console run from its command line to its result record and exit status. The steps that
 * can end a program early return an exit status, or nothing to go on. BeginRun starts a RunRecord;
 * DescribeImage, EndsBeforeJob and TakeCause fill in parts of it, and FinishRun adds status and
 * duration and writes it to the log file and the output. The record is the only state they share,
 * passed from call to call by the caller.
 */
#include "console/ConsoleRun.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "console/ExitStatus.h"
#include "console/Json.h"
#include "console/Question.h"
#include "image/ImageHold.h"
#include "image/Sha256.h"
#include "platform/Clock.h"
#include "platform/ComMap.h"
#include "platform/Diagnostics.h"
#include "platform/ProgramPath.h"

namespace console {

// line is filled in before anything can fail, so the caller has the parsed command line whatever
// is returned.
std::optional<int> StartProgram(const ProgramSpec& program, const StopSignals& signals, int argc,
                                const char* const* argv, CommandLine& line) {
    line = ParseCommandLine(program, argc, argv);
    if (const std::optional<int> done = AnswerCommandLine(program, line)) return done;
    // A COM name that the map was meant to move must not open the table's device instead.
    if (const std::string mapError = platform::ComMapError();
        !mapError.empty() && !FindCommand(program, line.command)->opensNoPort) {
        PrintError(program, mapError);
        return kExitUsage;
    }
    // Switched on before the caller goes on to open a port, so the trace can cover the port's
    // traffic from its start.
    if (line.Has("--verbose")) platform::EnableWireTrace();
    if (!signals.Ok()) {
        PrintError(program, "cannot watch for Ctrl-C");
        return kExitFailed;
    }
    return std::nullopt;
}

// Two steps up from the program file, then down into lib: /opt/tools/bin/cli looks in
// /opt/tools/lib/<dialogProgram>. Gives an empty string when that is no folder; the error_code
// overload keeps a failed lookup from throwing.
std::string InstalledImageFolder(const std::string& dialogProgram) {
    std::filesystem::path folder = std::filesystem::path(platform::ProgramPath()).parent_path();
    folder = folder.parent_path() / "lib" / dialogProgram;
    std::error_code error;
    return std::filesystem::is_directory(folder, error) ? folder.string() : std::string();
}

// JSON is one object a line. With no ports it prints nothing, so a script reads zero records and
// not a sentence; the status is 0 in either case.
int PrintPortList(int comCount, bool json) {
    const std::vector<platform::PortInfo> ports = platform::ListComPorts(comCount);
    for (const platform::PortInfo& port : ports) {
        if (json) {
            std::printf("%s\n", PortJson(port).c_str());
        } else {
            std::printf("%-6s %s: %s\n", port.comName.c_str(), platform::IdentityText(port).c_str(),
                        platform::AccessText(port).c_str());
        }
    }
    if (ports.empty() && !json) std::printf("no serial ports found\n");
    return 0;
}

// The top-level keys are the same for every port, with null for a missing name, USB identity or
// by-id name, so a script need not test whether a key exists.
std::string PortJson(const platform::PortInfo& port) {
    JsonObject json;
    if (port.comName.empty()) {
        json.AddNull("port");
    } else {
        json.Add("port", port.comName);
    }
    json.Add("device", port.devicePath);
    // A fixed word for scripts, beside the readable text in "reason". The last branch takes any
    // access value not named above it, so a new PortAccess value needs a branch here or it reads
    // "not-serial".
    json.Add("status", port.access == platform::PortAccess::Available          ? "available"
                       : port.access == platform::PortAccess::Busy             ? "busy"
                       : port.access == platform::PortAccess::PermissionDenied ? "permission-denied"
                       : port.access == platform::PortAccess::Missing          ? "missing"
                       : port.access == platform::PortAccess::NotAnswering     ? "not-answering"
                                                                               : "not-serial");
    json.Add("reason", platform::AccessText(port));
    if (port.usb.present) {
        JsonObject usb;
        usb.Add("manufacturer", port.usb.manufacturer)
            .Add("product", port.usb.product)
            .Add("vid", port.usb.vendorId)
            .Add("pid", port.usb.productId)
            .Add("serial", port.usb.serial);
        json.AddRaw("usb", usb.Text());
    } else {
        json.AddNull("usb");
    }
    if (port.byIdName.empty()) {
        json.AddNull("by_id");
    } else {
        json.Add("by_id", port.byIdName);
    }
    return json.Text();
}

// Padded to four digits, so 0x1A gives "001A"; 16 bits never need more, and the buffer has room
// for them and the terminator.
std::string SumText(uint16_t sum) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", sum);
    return text;
}

// An empty path means no log was asked for and is no error. A file that cannot be opened counts as
// a usage error and ends the program.
std::optional<int> OpenRunLog(const ProgramSpec& program, ConsoleOutput& out,
                              const std::string& path) {
    if (path.empty()) return std::nullopt;
    if (const std::optional<std::string> error = out.OpenLog(path)) {
        PrintError(program, "--log " + path + ": " + *error);
        return kExitUsage;
    }
    return std::nullopt;
}

void DescribeImage(RunRecord& record, const std::string& path) {
    record.image = path;
    record.imageSha256 = path.empty() ? std::nullopt : image::FileSha256(path);
    // Cleared first, so a record described a second time cannot keep the size of the earlier
    // image. The size is asked for only when the file could be hashed; otherwise both stay empty
    // and the JSON record shows null.
    record.imageSize.reset();
    if (record.imageSha256) record.imageSize = image::ImageSize(path);
}

// Two clocks are read: started is the UTC time for the reader, startMs the tick count from which
// FinishRun works out the duration.
RunRecord BeginRun(const std::string& command, const PortChoice& port) {
    RunRecord record;
    record.command = command;
    record.port = port;
    record.started = UtcTimestamp();
    record.startMs = platform::TickMs();
    return record;
}

// A refused port is dealt with first, so the question is not considered for a run that could not
// begin. Both cases set reason and ended but write no record; that is left to FinishRun.
std::optional<int> EndsBeforeJob(const ProgramSpec& program, RunRecord& record, bool asks,
                                 bool yes) {
    if (!record.port.refusal.empty()) {
        record.reason = record.port.refusal;
        record.ended = outcome::Of(outcome::Kind::PortRefused);
        // The message reads like "COM3 (/dev/ttyUSB0): <reason>", without the brackets when no
        // device is known.
        const std::string device =
            record.port.device.empty() ? std::string() : " (" + record.port.device + ")";
        PrintError(program, record.port.given + device + ": " + record.reason);
        return ExitStatusFor(record.ended);
    }
    if (asks && !CanAnswer(yes)) {
        record.reason = GiveYesRefusal(record.command);
        record.ended = outcome::Of(outcome::Kind::NotConfirmed);
        PrintError(program, record.reason);
        // This status is chosen apart from record.ended. The caller has to pass it to FinishRun,
        // which otherwise takes ExitStatusFor(record.ended) and could record a different one.
        return kExitUsage;
    }
    return std::nullopt;
}

// Call it when the run's outcome has been set, since that decides whether the cause is taken over.
// Block 0 stands for no block and leaves atBlock empty.
void TakeCause(RunRecord& record, const runs::RunState& run) {
    // A run that finished after all (or was stopped) keeps no cause of a failure.
    const outcome::Kind kind = run.outcome.Get().kind;
    if (kind == outcome::Kind::Finished || kind == outcome::Kind::Interrupted) return;
    record.cause = run.cause.Get();
    if (const uint32_t block = run.causeBlock.load(); block > 0) record.atBlock = block;
}

// exitStatus and durationMs must be set before this, as FinishRun does; "ended" is the moment of
// this call.
std::string RunRecordJson(const RunRecord& record) {
    const std::string& serial = record.port.info.usb.serial;
    JsonObject json;
    json.Add("type", "result").Add("command", record.command).Add("version", ToolsVersion());
    json.Add("port", record.port.given).Add("device", record.port.device);
    serial.empty() ? json.AddNull("usb_serial") : json.Add("usb_serial", serial);
    // A run that does not flash has none of these keys. One that flashes has them all, with null
    // for what is not known, such as the digest of an unreadable image.
    if (record.flashes) {
        record.image.empty() ? json.AddNull("image") : json.Add("image", record.image);
        record.imageSha256 ? json.Add("image_sha256", *record.imageSha256)
                           : json.AddNull("image_sha256");
        record.imageSize ? json.AddNumber("image_size", static_cast<int64_t>(*record.imageSize))
                         : json.AddNull("image_size");
        json.AddNumber("image_blocks", record.imageBlocks);
        json.AddNumber("written_blocks", record.writtenBlocks);
        record.deviceSum ? json.Add("device_sum", SumText(*record.deviceSum))
                         : json.AddNull("device_sum");
    }
    json.Add("outcome", outcome::KindText(record.ended.kind));
    if (record.ended.kind == outcome::Kind::ImageRefused) {
        json.Add("image_reason", outcome::ReasonText(record.ended.reason));
    }
    if (record.ended.kind == outcome::Kind::Unverified) {
        json.Add("unverified_reason", outcome::UnverifiedText(record.ended.unverified));
    }
    json.AddNumber("exit_status", record.exitStatus);
    // reason, why the run did not begin, goes before cause, which TakeCause took from the job.
    // Both use the one key, and it is left out when both are empty.
    if (!record.reason.empty()) {
        json.Add("reason", record.reason);
    } else if (!record.cause.empty()) {
        json.Add("reason", record.cause);
    }
    if (record.atBlock) json.AddNumber("at_block", *record.atBlock);
    json.Add("started", record.started).Add("ended", UtcTimestamp());
    json.AddNumber("duration_ms", record.durationMs);
    return json.Text();
}

// The same result as one line for people. A port given as a path is not followed by its device,
// and whole seconds are cut, not rounded: 12900 ms reads "12 s".
std::string RunRecordText(const RunRecord& record) {
    const std::string& serial = record.port.info.usb.serial;
    std::string line = "Result: " + outcome::OutcomeText(record.ended);
    const bool showDevice = !record.port.isPath && !record.port.device.empty();
    line += " (" + record.command + " on " + record.port.given +
            (showDevice ? " " + record.port.device : std::string());
    if (!serial.empty()) line += ", adapter " + serial;
    if (record.flashes && !record.image.empty()) {
        line += ", image " + record.image;
        if (record.imageSha256) line += " sha256 " + *record.imageSha256;
        if (record.deviceSum) line += ", device sum " + SumText(*record.deviceSum);
    }
    return line + ", " + std::to_string(record.durationMs / 1000) + " s)";
}

// The log file gets the text line even when the output is JSON. Neither Line nor Record looks at
// the quiet setting, so the result appears with --quiet too.
void WriteRunRecord(ConsoleOutput& out, const RunRecord& record) {
    // The terminal may be gone (a dropped SSH connection): the log file keeps the result,
    // and why a run did not begin (said on standard error, too).
    if (!record.reason.empty()) out.ToLog(record.reason);
    out.ToLog(RunRecordText(record));
    if (out.OutputFormat() == ConsoleOutput::Format::Json) {
        out.Record(RunRecordJson(record));
    } else {
        out.Line(RunRecordText(record));
    }
}

int FinishRun(ConsoleOutput& out, RunRecord& record, std::optional<int> exitStatus) {
    // A status given by the caller wins over the one that follows from the outcome. Status and
    // duration are stored before the record is written, because both the JSON and the text read
    // them from it.
    record.exitStatus = exitStatus ? *exitStatus : ExitStatusFor(record.ended);
    record.durationMs = platform::TickMs() - record.startMs;
    WriteRunRecord(out, record);
    return record.exitStatus;
}

}  // namespace console
