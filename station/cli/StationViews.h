// What kestrune-station-cli shows: on a terminal a table with one row per lane, redrawn in
// place by the main thread at most ten times a second; into a file or a pipe one plain line
// per lane event; with --json one JSON object per event, each with its lane. At the end a
// summary.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "console/ConsoleOutput.h"
#include "station/Station.h"

namespace station::cli {

// Lines and JSON records as the events come, from the lanes' threads.
class EventView final : public StationObserver {
public:
    explicit EventView(console::ConsoleOutput& out);

    void LaneAdded(const LaneView& lane) override;
    void LaneChanged(const LaneView& lane) override;
    void LaneLogLine(int lane, const std::string& text, outcome::Severity severity) override;
    void LaneRecord(int lane, const std::string& recordJson) override;
    void RecordsFault(const std::string& reason) override;

    // JSON: the figures of every running lane (the main thread, once a second).
    void Progress(const std::vector<LaneView>& lanes);
    // A line of the front end's own (an operator's start, refused or done).
    void Note(const std::string& text);

private:
    bool Json() const { return out_.OutputFormat() == console::ConsoleOutput::Format::Json; }
    void State(const LaneView& lane, const char* type);
    console::ConsoleOutput& out_;
    const uint32_t startMs_;
};

// The live table; its observer calls only keep what the table's status line says.
class TableView final : public StationObserver {
public:
    explicit TableView(int fd = 1);

    void RecordsFault(const std::string& reason) override;

    // Draws lanes and the status line where the last drawing was (main thread only).
    void Draw(const std::vector<LaneView>& lanes, const std::string& status);
    // The last result column: the outcome, for a failure with the log's last line; while
    // a run goes on, its newest line.
    static std::string ResultText(const LaneView& lane);
    std::string Fault() const;

private:
    const int fd_;
    int linesDrawn_ = 0;
    mutable std::mutex mutex_;
    std::string fault_;
};

// The table's rows as text, width columns wide and at most height lines (0: as many as
// there are lanes, and the heading): with more lanes than rows, a compact form with
// several lanes to a row (tests and the table alike).
std::vector<std::string> TableLines(const std::vector<LaneView>& lanes, int width, int height = 0);
// The part of each lane's port name that tells it from the others' (for by-id links, the
// adapter's serial number); the whole path stays in the log and the records.
std::vector<std::string> DistinctPortNames(const std::vector<LaneView>& lanes);

// lane, port, adapter serial, outcome, time (and with watch the boards each lane finished).
// With watch the shift's yield follows (yield: the station's count since its start).
void PrintSummary(console::ConsoleOutput& out, const std::vector<LaneView>& lanes, bool watch,
                  int exitStatus, const ShiftYield& yield = {});

}  // namespace station::cli
