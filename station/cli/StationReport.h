// The shift's yield from records files (one JSON line per board run, as --records writes
// them; several stations' files together): per station, lane, image and hour, the failures
// by outcome and cause, and the run-time spread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace station::cli {

struct YieldRow {
    uint32_t boards = 0;
    uint32_t finished = 0;
    uint32_t unverified = 0;  // finished, but not confirmed by the device
    uint32_t failed = 0;
};

struct BadLine {
    std::string file;
    std::size_t line = 0;  // from 1
};

struct Report {
    std::size_t files = 0;
    YieldRow all;
    std::map<std::string, YieldRow> stations;
    std::map<std::pair<std::string, int64_t>, YieldRow> lanes;         // station, lane
    std::map<std::string, YieldRow> images;                            // image_sha256; "" for none
    std::map<std::string, YieldRow> hours;                             // "2026-12-21T14" (UTC)
    std::map<std::pair<std::string, std::string>, uint32_t> failures;  // outcome, reason ("" none)
    std::vector<int64_t> durationsMs;                                  // every board's, sorted
    std::vector<BadLine> badLines;
};

// Adds one file's text to the report; every line that is not a board record is named.
void AddRecords(Report& report, const std::string& file, const std::string& text);

// Reads the files into a report; nothing and the error ("cannot read FILE: why") when one
// of them cannot be read.
std::optional<Report> ReadReport(const std::vector<std::string>& files, std::string& error);

// Finished boards in percent of all.
double YieldPercent(const YieldRow& row);

std::string ReportText(const Report& report);
std::string ReportJson(const Report& report);  // one object, no line end
std::string ReportHtml(const Report& report);  // one page, nothing outside it

}  // namespace station::cli
