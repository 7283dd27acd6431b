/*
 * Carries a console run from the port argument to its printed result. ChoosePort resolves the
 * argument into a PortChoice, which travels inside the RunRecord; ExitStatusFor maps an outcome to
 * a process status; FinishRunRecord fills in status and duration and then has WriteRunRecord print
 * the record, as one JSON object or one text line. The port listing, the clock scale and the image
 * folder lookup stand apart from that path.
 */
#include "platform/ConsoleRun.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/Clock.h"
#include "platform/ComMap.h"
#include "platform/Json.h"
#include "platform/StopSignals.h"
#include "platform/System.h"

namespace platform {
namespace {

// Pads to four upper-case hex digits, so 0x1F gives 001F. A 16-bit value never needs more, so text
// and terminator fit the buffer.
std::string SumText(uint16_t sum) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", sum);
    return text;
}

}  // namespace

int ExitStatusFor(outcome::Outcome ended) {
    switch (ended.kind) {
        case outcome::Kind::Finished:
            return kExitFinished;
        case outcome::Kind::PortRefused:
            return kExitUsage;
        case outcome::Kind::Interrupted:
            return kExitInterrupted;
        // Every other kind lands here, ImageRefused included, so a kind added later counts as
        // failed until it gets its own case.
        default:
            return kExitFailed;
    }
}

void ApplyTestTimeScale() {
    const char* scale = std::getenv("KESTRUNE_TEST_TIME_SCALE");
    if (scale == nullptr) return;
    const long factor = std::strtol(scale, nullptr, 10);
    // Text that is not a number parses as 0 and leaves the clock alone, as do 1 and anything above
    // 1000.
    if (factor > 1 && factor <= 1000) SetTimeScale(static_cast<unsigned>(factor));
}

std::string InstalledImageFolder(const std::string& dialogProgram) {
    // Two steps up from the program: /opt/k/bin/tool gives /opt/k, and a dialogProgram of flash
    // then gives /opt/k/lib/flash.
    std::filesystem::path folder = std::filesystem::path(ProgramPath()).parent_path();
    folder = folder.parent_path() / "lib" / dialogProgram;
    // The overload with an error code answers false where the other would throw, so a folder that
    // cannot be examined counts as absent.
    std::error_code error;
    return std::filesystem::is_directory(folder, error) ? folder.string() : std::string();
}

int PrintPortList(int comCount, bool json) {
    const std::vector<PortInfo> ports = ListComPorts(comCount);
    for (const PortInfo& port : ports) {
        if (json) {
            std::printf("%s\n", PortJson(port).c_str());
        } else {
            std::printf("%-6s %s: %s\n", port.comName.c_str(), IdentityText(port).c_str(),
                        AccessText(port).c_str());
        }
    }
    // In JSON mode an empty list prints nothing, so that a reader of the output meets only
    // objects.
    if (ports.empty() && !json) std::printf("no serial ports found\n");
    return 0;
}

PortChoice ChoosePort(const std::string& given) {
    PortChoice choice;
    choice.given = given;
    // The leading slash alone decides: /dev/ttyUSB0 is used as given, while COM5 goes through the
    // COM table.
    choice.isPath = !given.empty() && given.front() == '/';
    choice.device = choice.isPath ? given : ComDevicePath(given);
    // A name that maps to nothing is not described: info keeps its defaults, and the empty device
    // tells the caller.
    if (!choice.device.empty()) {
        choice.info = DescribePort(choice.isPath ? std::string() : given, choice.device);
    }
    return choice;
}

void WriteRunRecord(ConsoleOutput& out, const RunRecord& record) {
    const std::string& serial = record.port.info.usb.serial;
    if (out.OutputFormat() == ConsoleOutput::Format::Json) {
        JsonObject json;
        json.Add("type", "result").Add("command", record.command);
        json.Add("port", record.port.given).Add("device", record.port.device);
        // An unknown value is written as null rather than left out, so the key is there in each
        // result.
        serial.empty() ? json.AddNull("usb_serial") : json.Add("usb_serial", serial);
        if (record.flashes) {
            record.image.empty() ? json.AddNull("image") : json.Add("image", record.image);
            record.imageSha256 ? json.Add("image_sha256", *record.imageSha256)
                               : json.AddNull("image_sha256");
            json.AddNumber("image_blocks", record.imageBlocks);
            json.AddNumber("written_blocks", record.writtenBlocks);
            record.deviceSum ? json.Add("device_sum", SumText(*record.deviceSum))
                             : json.AddNull("device_sum");
        }
        json.Add("outcome", outcome::KindText(record.ended.kind));
        if (record.ended.kind == outcome::Kind::ImageRefused) {
            json.Add("image_reason", outcome::ReasonText(record.ended.reason));
        }
        json.AddNumber("exit_status", record.exitStatus);
        if (!record.reason.empty()) json.Add("reason", record.reason);
        // The end time is taken while writing, so the record has to be written as soon as the run
        // is over.
        json.Add("started", record.started).Add("ended", UtcTimestamp());
        json.AddNumber("duration_ms", record.durationMs);
        out.Record(json.Text());
        return;
    }
    std::string line = "Result: " + std::string(outcome::KindText(record.ended.kind));
    if (record.ended.kind == outcome::Kind::ImageRefused) {
        line += ": " + std::string(outcome::ReasonText(record.ended.reason));
    }
    line += " (" + record.command + " on " +
                       record.port.given + (record.port.isPath ? "" : " " + record.port.device);
    if (!serial.empty()) line += ", adapter " + serial;
    if (record.flashes && !record.image.empty()) {
        line += ", image " + record.image;
        if (record.imageSha256) line += " sha256 " + *record.imageSha256;
        if (record.deviceSum) line += ", device sum " + SumText(*record.deviceSum);
    }
    // Whole seconds, rounded down: 1999 ms shows as 1 s. The JSON form keeps the milliseconds.
    line += ", " + std::to_string(record.durationMs / 1000) + " s)";
    out.Line(line);
}

int FinishRunRecord(ConsoleOutput& out, RunRecord& record, int exitStatus, uint32_t startMs) {
    record.exitStatus = exitStatus;
    // Unsigned subtraction survives one wrap of the tick count: a start of 4294967000 and a
    // present tick of 704 give 1000 ms.
    record.durationMs = TickMs() - startMs;
    WriteRunRecord(out, record);
    return record.exitStatus;
}

}  // namespace platform
