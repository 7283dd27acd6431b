/*
 * Shows what a job would do with an image, as text lines or as one JSON record, and turns the
 * verdict into the exit status. WriteImageCheck takes the verdict and the plan from the caller's
 * report as they stand, but reads the image itself for its hash, its size and, through
 * CountRecordTypes, its record counts. Two flags made from these, readable and planned, decide
 * which parts either form shows. The text lines are built for JSON output too, because the log
 * receives them.
 */
#include "console/ImageCheckReport.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "console/CommandLine.h"
#include "console/ConsoleRun.h"
#include "console/ExitStatus.h"
#include "console/Json.h"
#include "image/ImageLines.h"
#include "image/Sha256.h"

namespace console {
namespace {

const char* FormatText(image::RecordFormat format) {
    return format == image::RecordFormat::IntelHex ? "Intel HEX" : "Motorola S-records";
}

const char* FormatName(image::RecordFormat format) {
    return format == image::RecordFormat::IntelHex ? "intel-hex" : "s-records";
}

// An Intel HEX line is a colon, two digits of length, four of address, then the type at offset 7,
// so ":00000001FF" gives "01" and nine characters are the least that hold a type. Neither the
// digits nor the checksum are checked here: a damaged line still counts under the type it shows.
std::string RecordKey(const std::string& line, image::RecordFormat format) {
    if (format == image::RecordFormat::IntelHex) {
        if (line.size() >= 9 && line[0] == ':') return line.substr(7, 2);
    } else if (line.size() >= 2 && line[0] == 'S') {
        return line.substr(0, 2);
    }
    return "other";
}

// The counts come in the map's sorted order: "12 type 00, 1 type 01" for Intel HEX, "1 S0, 12 S2"
// for S-records, whose keys need no "type" before them.
std::string RecordsText(const std::map<std::string, uint32_t>& records,
                        image::RecordFormat format) {
    std::string text;
    for (const auto& [type, count] : records) {
        if (!text.empty()) text += ", ";
        text += std::to_string(count) + " " +
                (type == "other" || format == image::RecordFormat::SRecord ? type : "type " + type);
    }
    return text.empty() ? "none" : text;
}

}  // namespace

std::map<std::string, uint32_t> CountRecordTypes(const std::string& path,
                                                 image::RecordFormat format) {
    std::map<std::string, uint32_t> records;
    image::ImageLines lines;
    // An image that cannot be opened gives the same empty map as one without lines.
    if (!lines.Open(path)) return records;
    std::string line;
    while (lines.Next(line)) {
        // A carriage return left from a CR LF line end must not get into a key: "S" and "\r" would
        // otherwise count as a type of their own.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ++records[RecordKey(line, format)];
    }
    return records;
}

int WriteImageCheck(ConsoleOutput& out, const ImageCheckReport& report) {
    const bool refused = report.verdict.refusal != outcome::ImageReason::None;
    // A refusal reaches status 1 through the default case of ExitStatusFor.
    const outcome::Outcome ended = refused ? outcome::ImageRefused(report.verdict.refusal)
                                           : outcome::Of(outcome::Kind::Finished);
    const int status = ExitStatusFor(ended);
    // The hash doubles as the test that the file can be read: without it there is no size, no
    // record count and no plan in the report.
    const std::optional<std::string> sha256 = image::FileSha256(report.image);
    std::optional<uint64_t> size;
    std::error_code error;
    if (sha256) {
        // With the error code passed in, a failing file_size leaves size empty instead of
        // throwing.
        const auto bytes = std::filesystem::file_size(report.image, error);
        if (!error) size = bytes;
    }
    // What cannot be read has no records to tell; what the job refuses, no blocks or sums,
    // since it sends nothing.
    const bool readable = sha256.has_value() && report.plan.readable;
    const bool planned = readable && !refused;
    const std::map<std::string, uint32_t> records =
        readable ? CountRecordTypes(report.image, report.format)
                 : std::map<std::string, uint32_t>{};
    // Kind "mcu" with protocol "legacy" in Intel HEX reads "mcu, legacy protocol (Intel HEX)".
    const std::string kindText =
        report.kind + (report.protocol.empty() ? "" : ", " + report.protocol + " protocol") + " (" +
        FormatText(report.format) + ")";

    // The words, for the terminal and for --log (which keeps them with --json too).
    std::vector<std::string> lines;
    auto line = [&lines](const std::string& text) { lines.push_back(text); };
    line("Image: " + report.image);
    line("Kind: " + kindText);
    if (size) line("Size: " + std::to_string(*size) + " bytes");
    if (sha256) line("SHA-256: " + *sha256);
    if (readable) line("Records: " + RecordsText(records, report.format));
    if (planned) {
        line("Blocks: " + std::to_string(report.plan.blocks) + " (a run from the start sends " +
             std::to_string(report.plan.sent) + ")");
        if (report.plan.sumChecks.empty()) {
            line("Device sum: not asked for (the image has no line at which it is verified)");
        }
        for (const image::SumCheck& check : report.plan.sumChecks) {
            line("Device sum: " + SumText(check.sum) + ", asked for after " +
                 std::to_string(check.afterBlocks) + " of " + std::to_string(report.plan.sent) +
                 " blocks");
        }
    }
    // The verdict has to stay the last line added, since --quiet shows lines.back() alone.
    line(refused ? "Verdict: refused, " + std::string(outcome::ReasonText(ended.reason)) +
                       (report.refusal.empty() ? "" : ": " + report.refusal)
                 : std::string("Verdict: can be flashed"));
    const bool asJson = out.OutputFormat() == ConsoleOutput::Format::Json;
    for (const std::string& text : lines) {
        out.ToLog(text);
        // --quiet: the verdict alone, for a script that needs only that.
        const bool shown = !out.Quiet() || &text == &lines.back();
        if (!asJson && shown) out.Line(text);
    }
    if (asJson) {
        JsonObject json;
        json.Add("type", "result").Add("command", "check").Add("version", ToolsVersion());
        json.Add("kind", report.kind);
        // Protocol, hash and size keep their keys and become null when there is no value, whereas
        // records, block counts and sum checks are left out altogether when they do not apply.
        report.protocol.empty() ? json.AddNull("protocol") : json.Add("protocol", report.protocol);
        json.Add("format", FormatName(report.format)).Add("image", report.image);
        sha256 ? json.Add("image_sha256", *sha256) : json.AddNull("image_sha256");
        size ? json.AddNumber("image_size", static_cast<int64_t>(*size))
             : json.AddNull("image_size");
        if (readable) {
            JsonObject types;
            for (const auto& [type, count] : records) types.AddNumber(type, count);
            json.AddRaw("records", types.Text());
        }
        if (planned) {
            json.AddNumber("image_blocks", report.plan.blocks);
            json.AddNumber("sent_blocks", report.plan.sent);
            std::string checks = "[";
            for (const image::SumCheck& check : report.plan.sumChecks) {
                // A size above 1 means that an entry already follows the bracket, so the comma
                // comes only between entries; no checks at all give "[]".
                if (checks.size() > 1) checks += ",";
                checks += JsonObject()
                              .AddNumber("after_blocks", check.afterBlocks)
                              .Add("sum", SumText(check.sum))
                              .Text();
            }
            json.AddRaw("sum_checks", checks + "]");
        }
        json.Add("outcome", outcome::KindText(ended.kind));
        if (refused) json.Add("image_reason", outcome::ReasonText(ended.reason));
        if (refused && !report.refusal.empty()) json.Add("reason", report.refusal);
        json.AddNumber("exit_status", status);
        out.Record(json.Text());
    }
    return status;
}

}  // namespace console
