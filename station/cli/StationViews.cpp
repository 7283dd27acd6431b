/*
 * Turns the lanes' state into what an operator or a reading program sees: event lines or JSON
 * records, a table, and the closing summary. EventView keeps no lane state; its calls format what
 * they are given and hand it to ConsoleOutput. TableView::Draw asks the terminal for its size, has
 * TableLines build the rows and writes them in one go, remembering how many lines it drew so that
 * the next call can go back over them. TableLines shortens the port names, then lays out one row
 * per lane or, with too little height, compact cells.
 */
#include "station/cli/StationViews.h"

#include <algorithm>
#include <cstdio>

#include "console/Json.h"
#include "platform/Clock.h"
#include "platform/Terminal.h"
#include "runs/ProgressFigures.h"

namespace station::cli {
namespace {

constexpr std::size_t kPortColumnMax = 48;
// Characters between the brackets; the table's bar column is two wider.
constexpr int kBarWidth = 10;
// Every column but the port and the last result, with the blanks between them.
constexpr int kFixedColumns = 56;
// Held back for the last result when the port column is sized. At 80 columns that leaves 80 - 1 -
// 56 - 20 = 3, which TableLines raises to 8; with a port column of 8 the result gets 15.
constexpr int kResultColumnMin = 20;
constexpr int kDefaultColumns = 80;

// Cut to whole seconds, not rounded: 1999 ms counts as 1 s.
std::string TimeText(uint32_t ms) {
    return runs::ElapsedClockText(ms / 1000);
}

std::string Prefix(const LaneView& lane) {
    return "lane " + std::to_string(lane.number) + " " + lane.port + ": ";
}

// A long by-id name is told apart by its end.
std::string FitLeft(const std::string& text, std::size_t width) {
    // The cut below needs a width of at least 3, or width - 3 wraps; TableLines passes no less
    // than 4. At width 8, "ttyUSB_12345" becomes "...12345".
    if (text.size() <= width) return text + std::string(width - text.size(), ' ');
    return "..." + text.substr(text.size() - (width - 3));
}

std::string FitRight(std::string text, std::size_t width) {
    if (text.size() > width) text.resize(width);
    return text + std::string(width - text.size(), ' ');
}

std::string Bar(unsigned percent) {
    // The division rounds down, so 47 percent gives 4 marks and the bar is full only at 100.
    // Without the cap, 110 percent would make the count of dots negative, and the cast would turn
    // that into a huge length.
    const int filled = static_cast<int>(std::min(percent, 100u)) * kBarWidth / 100;
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "]";
}

int Columns(int fd) {
    const int columns = platform::TerminalColumns(fd);
    return columns > 0 ? columns : kDefaultColumns;
}

void WriteAll(int fd, const std::string& bytes) {
    // The terminal may have gone: the lanes go on regardless.
    platform::WriteStream(fd, bytes.data(), bytes.size());
}

// A path by its own name: the folder is the same for a glob's lanes, and the rest of the
// row (number, adapter) tells the lanes apart where the column cuts a long by-id name.
std::string PortName(const LaneView& lane) {
    const std::size_t slash = lane.port.rfind('/');
    return slash == std::string::npos ? lane.port : lane.port.substr(slash + 1);
}

// The places where DistinctPortNames may cut a name.
bool IsSeparator(char c) {
    return c == '-' || c == '_' || c == '.' || c == ':';
}

// A figure with one decimal, as JSON writes a number.
std::string Decimal(double value) {
    // PrintSummary adds this text raw, so that it stands in the record as a number and not in
    // quotes.
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// The lane's number, right-aligned as the cells have it.
std::string Number(const LaneView& lane) {
    std::string number = std::to_string(lane.number);
    if (number.size() < 3) number.insert(0, 3 - number.size(), ' ');
    return number;
}

// A lane in a few characters, for the compact form: " 12 run  40%", "  3 FAILED".
std::string Cell(const LaneView& lane) {
    std::string state;
    switch (lane.state) {
        case LaneState::Idle: state = "idle"; break;
        case LaneState::Waiting: state = "wait"; break;
        case LaneState::Running: state = "run " + std::to_string(lane.barPercent) + "%"; break;
        case LaneState::Finished: state = "done"; break;
        case LaneState::Failed: state = "FAILED"; break;
        case LaneState::Unverified: state = "UNVERIF"; break;
    }
    return Number(lane) + " " + state;
}

// Three for the number, one blank and eight for "run 100%" make exactly 12; FitRight would cut a
// longer state text.
constexpr std::size_t kCellWidth = 12;

std::string Serial(const LaneView& lane) {
    return lane.adapterSerial.empty() ? "-" : lane.adapterSerial;
}

}  // namespace

// ---- events -----------------------------------------------------------------------------

EventView::EventView(console::ConsoleOutput& out) : out_(out), startMs_(platform::TickMs()) {}

void EventView::State(const LaneView& lane, const char* type) {
    if (Json()) {
        console::JsonObject json;
        // Counted from the view's construction, not from the start of the lane's run.
        json.Add("type", type).AddNumber("t_ms", platform::TickMs() - startMs_);
        json.AddNumber("lane", lane.number).Add("port", lane.port).Add("device", lane.device);
        // The key is there even without a serial, as null, whereas last_result is left out while
        // it is empty.
        lane.adapterSerial.empty() ? json.AddNull("usb_serial") : json.Add("usb_serial", lane.adapterSerial);
        json.Add("state", LaneStateName(lane.state));
        if (!lane.lastResult.empty()) json.Add("last_result", lane.lastResult);
        out_.Record(json.Text());
        return;
    }
    std::string line = Prefix(lane) + LaneStateName(lane.state);
    if (lane.state == LaneState::Finished || lane.state == LaneState::Failed ||
        lane.state == LaneState::Unverified) {
        // The result is bracketed only where it differs from the state's name, so that the line
        // does not say the same word twice.
        if (lane.lastResult != LaneStateName(lane.state)) line += " (" + lane.lastResult + ")";
        line += " in " + TimeText(lane.runMs);
    } else if (lane.state == LaneState::Running && !lane.adapterSerial.empty()) {
        line += " (adapter " + lane.adapterSerial + ")";
    }
    out_.Line(line);
}

void EventView::LaneAdded(const LaneView& lane) {
    State(lane, "lane");
}

void EventView::LaneChanged(const LaneView& lane) {
    State(lane, "lane");
}

// The severity shows only in JSON, as the record's type; the plain line is the same for an error
// and an ordinary log line.
void EventView::LaneLogLine(int lane, const std::string& text, outcome::Severity severity) {
    if (Json()) {
        out_.Record(console::JsonObject()
                        .Add("type", severity == outcome::Severity::Error ? "error" : "log")
                        .AddNumber("t_ms", platform::TickMs() - startMs_)
                        .AddNumber("lane", lane)
                        .Add("text", text)
                        .Text());
        return;
    }
    out_.Line("lane " + std::to_string(lane) + ": " + text);
}

// The record is passed on unchanged; outside JSON it is dropped, since the plain lines already
// tell of the lane's end through State.
void EventView::LaneRecord(int, const std::string& recordJson) {
    // The record already names its lane and station.
    if (Json()) out_.Record(recordJson);
}

void EventView::RecordsFault(const std::string& reason) {
    if (Json()) {
        out_.Record(console::JsonObject().Add("type", "records-fault").Add("reason", reason).Text());
        return;
    }
    out_.Line("station: " + reason + ": no lane starts a new board");
}

void EventView::Progress(const std::vector<LaneView>& lanes) {
    if (!Json()) return;
    for (const LaneView& lane : lanes) {
        if (lane.state != LaneState::Running) continue;
        console::JsonObject json;
        json.Add("type", "progress").AddNumber("t_ms", platform::TickMs() - startMs_);
        json.AddNumber("lane", lane.number);
        if (lane.phase == LanePhase::Erasing) {
            // In this phase percent is added as a number; while programming, the same key takes
            // the lane's ready-made percentText, so a reader has to look at phase first.
            json.Add("phase", "erasing").AddNumber("percent", lane.barPercent);
        } else if (lane.phase == LanePhase::Programming) {
            json.Add("phase", "programming")
                .AddNumber("written", lane.writtenBlocks)
                .AddNumber("total", lane.totalBlocks)
                .Add("percent", lane.percentText)
                .Add("elapsed", lane.elapsedText)
                .Add("remaining", lane.remainingText)
                .Add("speed", lane.speedText);
        } else {
            // Any running phase other than the two above is reported as connecting, without
            // figures.
            json.Add("phase", "connecting");
        }
        out_.Record(json.Text());
    }
}

void EventView::Note(const std::string& text) {
    if (Json()) {
        out_.Record(console::JsonObject().Add("type", "note").Add("text", text).Text());
        return;
    }
    out_.Line("station: " + text);
}

// ---- table ------------------------------------------------------------------------------

TableView::TableView(int fd) : fd_(fd) {}

// The mutex guards fault_ alone, so this may run on a lane's thread while the main thread reads
// Fault(). linesDrawn_ is outside it, which is why Draw has to stay on one thread. A later fault
// replaces the earlier one.
void TableView::RecordsFault(const std::string& reason) {
    std::lock_guard lock(mutex_);
    fault_ = reason;
}

// Returns a copy made under the lock, so a later fault cannot change the text in the caller's
// hands.
std::string TableView::Fault() const {
    std::lock_guard lock(mutex_);
    return fault_;
}

std::string TableView::ResultText(const LaneView& lane) {
    // A run in progress shows its newest line; its time is in the time column.
    if (lane.state == LaneState::Running) return lane.lastLine;
    std::string text = lane.lastResult;
    // The job's own cause where it told one ("the device did not acknowledge block 40"),
    // else the log's last line.
    const std::string& why = lane.lastCause.empty() ? lane.lastLine : lane.lastCause;
    // The colon comes only with something to follow it; a finished lane shows its bare result.
    if (lane.state == LaneState::Failed && !why.empty()) text += ": " + why;
    if (lane.state == LaneState::Unverified && !lane.warning.empty()) text += ": " + lane.warning;
    return text;
}

// Gives one name per lane in the order of lanes, which the callers rely on when they index the
// result. "usb-FTDI_A1-if00" and "usb-FTDI_A2-if00" share 10 characters at the start, cut back to
// 9 at the "_", and 5 at the end, leaving "A1" and "A2". "ttyUSB0" and "ttyUSB1" have no separator
// and stay whole.
std::vector<std::string> DistinctPortNames(const std::vector<LaneView>& lanes) {
    std::vector<std::string> names;
    for (const LaneView& lane : lanes) names.push_back(PortName(lane));
    // A single name would share all of itself, and an empty list has no names[0] to compare with.
    if (names.size() < 2) return names;
    // What every name shares at its start and at its end, in whole pieces between
    // separators: "usb-FTDI_FT232R_USB_UART_" and "-if00-port0" of by-id links.
    std::size_t prefix = names[0].size();
    std::size_t suffix = names[0].size();
    // Both lengths start at the whole first name and can only shrink, as each comparison stops at
    // the length found so far. The first pass compares names[0] with itself and changes nothing.
    for (const std::string& name : names) {
        std::size_t same = 0;
        while (same < prefix && same < name.size() && name[same] == names[0][same]) ++same;
        prefix = same;
        same = 0;
        while (same < suffix && same < name.size() &&
               name[name.size() - 1 - same] == names[0][names[0].size() - 1 - same]) {
            ++same;
        }
        suffix = same;
    }
    while (prefix > 0 && !IsSeparator(names[0][prefix - 1])) --prefix;
    while (suffix > 0 && !IsSeparator(names[0][names[0].size() - suffix])) --suffix;
    for (std::string& name : names) {
        // Tested for each name, since the shared start and end may overlap in a short one: of
        // "a-b" and "a-b-b", with 2 shared at either end, the first stays whole and the second
        // becomes "b". It also keeps the length below from wrapping under zero.
        if (prefix + suffix >= name.size()) continue;  // nothing of its own would be left
        name = name.substr(prefix, name.size() - prefix - suffix);
    }
    return names;
}

namespace {

// More lanes than rows: every lane in a cell, several to a row, and below them as many
// of the failed lanes' results as there is room for. When even the cells do not fit, the
// running and failed lanes come first and the rest are counted.
std::vector<std::string> CompactLines(const std::vector<LaneView>& lanes,
                                      const std::vector<std::string>& names, int width,
                                      int height) {
    // The last column stays free, so that a full line does not wrap onto a second row and upset
    // the count that Draw moves back by.
    const auto limit = static_cast<std::size_t>(std::max(1, width - 1));
    const std::size_t perRow = std::max<std::size_t>(1, limit / kCellWidth);
    // Rounded up, so that a part-filled row counts: at width 80 there are 79 / 12 = 6 cells to a
    // row, and 20 lanes need 4 rows.
    const std::size_t cellRows = (lanes.size() + perRow - 1) / perRow;
    std::vector<std::string> lines;
    auto fit = [&](std::string line) {
        if (line.size() > limit) line.resize(limit);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        return line;
    };
    // Points into the caller's lanes, so that a lane can be found here again by its address.
    std::vector<const LaneView*> shown;
    std::size_t counted[5] = {};
    if (cellRows <= static_cast<std::size_t>(height)) {
        for (const LaneView& lane : lanes) shown.push_back(&lane);
    } else {
        // The lanes that need an eye first; the others as counts on the last line.
        const std::size_t room = (static_cast<std::size_t>(std::max(2, height)) - 1) * perRow;
        // Failed lanes take the room before any running one does.
        for (const LaneState first : {LaneState::Failed, LaneState::Running}) {
            for (const LaneView& lane : lanes) {
                if (lane.state == first && shown.size() < room) shown.push_back(&lane);
            }
        }
        // The two passes leave failed lanes ahead of running ones; sorting puts the cells back in
        // the order of their numbers.
        std::sort(shown.begin(), shown.end(),
                  [](const LaneView* a, const LaneView* b) { return a->number < b->number; });
        for (const LaneView& lane : lanes) {
            if (std::find(shown.begin(), shown.end(), &lane) == shown.end()) {
                ++counted[static_cast<int>(lane.state)];
            }
        }
    }
    std::string row;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        row += FitRight(Cell(*shown[i]), kCellWidth);
        // The second condition sends out a last row that is not full.
        if ((i + 1) % perRow == 0 || i + 1 == shown.size()) {
            lines.push_back(fit(row));
            row.clear();
        }
    }
    std::string rest;
    for (const LaneState state : {LaneState::Running, LaneState::Failed, LaneState::Finished,
                                  LaneState::Waiting, LaneState::Idle}) {
        const std::size_t count = counted[static_cast<int>(state)];
        if (count == 0) continue;
        rest += (rest.empty() ? "" : ", ") + std::to_string(count) + " " + LaneStateName(state);
    }
    if (!rest.empty()) lines.push_back(fit("and " + rest));
    // Below the cells, while there is room: why the failed lanes failed.
    const auto most = static_cast<std::size_t>(height);
    // Goes by the index in lanes, which is also the index in names. Failed lanes beyond the room
    // left get no line here.
    for (std::size_t i = 0; i < lanes.size() && lines.size() < most; ++i) {
        if (lanes[i].state != LaneState::Failed) continue;
        lines.push_back(fit(Number(lanes[i]) + " " + names[i] + ": " +
                            TableView::ResultText(lanes[i])));
    }
    return lines;
}

}  // namespace

std::vector<std::string> TableLines(const std::vector<LaneView>& lanes, int width, int height) {
    const std::vector<std::string> names = DistinctPortNames(lanes);
    // The 1 is the heading: at height 10, nine lanes still get a row each and ten go into cells.
    // Height 0 sets no limit.
    if (height > 0 && lanes.size() + 1 > static_cast<std::size_t>(height)) {
        return CompactLines(lanes, names, width, height);
    }
    std::size_t portWidth = 4;
    for (const std::string& name : names) portWidth = std::max(portWidth, name.size());
    // What the port column may take, never under 8: 43 at width 120. The longest name and
    // kPortColumnMax can make it narrower still.
    const int room = std::max(8, width - 1 - kFixedColumns - kResultColumnMin);
    portWidth = std::min({portWidth, kPortColumnMax, static_cast<std::size_t>(room)});
    auto row = [&](const std::string& number, const std::string& port, const std::string& serial,
                   const std::string& state, const std::string& bar, const std::string& percent,
                   const std::string& elapsed, const std::string& remaining,
                   const std::string& result) {
        // These widths and blanks add up to kFixedColumns, so a change to one needs the other. The
        // result comes last and is not padded, only cut by the limit below.
        std::string line = FitRight(number, 3) + " " + FitLeft(port, portWidth) + "  " +
                           FitRight(serial, 10) + " " + FitRight(state, 8) + " " +
                           FitRight(bar, kBarWidth + 2) + " " + FitRight(percent, 4) + " " +
                           FitRight(elapsed, 5) + " " + FitRight(remaining, 5) + " " + result;
        const auto limit = static_cast<std::size_t>(std::max(1, width - 1));
        if (line.size() > limit) line.resize(limit);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        return line;
    };
    std::vector<std::string> lines;
    lines.push_back(row("#", "port", "adapter", "state", "bar", "%", "time", "left", "last result"));
    for (const LaneView& lane : lanes) {
        const bool running = lane.state == LaneState::Running;
        // Until its first run a lane shows blanks here instead of a zero bar and time; after a run
        // the last figures stay.
        const bool figures = running || lane.runs > 0;
        const bool programming = lane.phase == LanePhase::Programming;
        // The heading is already in lines, so size() - 1 is this lane's index: 0 for the first
        // lane.
        lines.push_back(row(std::to_string(lane.number), names[lines.size() - 1], Serial(lane),
                            LaneStateName(lane.state), figures ? Bar(lane.barPercent) : "",
                            figures ? std::to_string(lane.barPercent) + "%" : "",
                            // An ended run shows its whole time, as the summary does.
                            !figures                ? ""
                            : running && programming ? lane.elapsedText
                                                     : TimeText(lane.runMs),
                            running && programming ? lane.remainingText : "",
                            TableView::ResultText(lane)));
    }
    return lines;
}

void TableView::Draw(const std::vector<LaneView>& lanes, const std::string& status) {
    // Asked anew at each drawing, so that a resized window takes effect with the next one.
    const int width = Columns(fd_);
    // The status line below the lanes; the terminal's last row stays free, so that the
    // newline after the status line never scrolls the drawing up.
    const int rows = platform::TerminalRows(fd_);
    // On 24 rows the table gets 22, the status line makes 23, and one stays free. With two rows or
    // fewer, the 0 lifts the limit.
    std::vector<std::string> lines = TableLines(lanes, width, rows > 2 ? rows - 2 : 0);
    // Cut like the rows, as a wrapped status line would take two rows where linesDrawn_ counts
    // one.
    lines.push_back(status.substr(0, static_cast<std::size_t>(std::max(1, width - 1))));
    std::string bytes;
    // Back to the first line of the last drawing, then every line anew.
    if (linesDrawn_ > 0) bytes += "\r\033[" + std::to_string(linesDrawn_) + "A";
    // New text goes over the old, and the escape after it clears what a longer old line left on
    // the right.
    for (const std::string& line : lines) bytes += "\r" + line + "\033[K\n";
    // Clears the rows below, left over when this drawing has fewer lines than the last.
    bytes += "\033[J";
    WriteAll(fd_, bytes);
    // The cursor now stands one row below the status line, so going up by this count reaches the
    // first line.
    linesDrawn_ = static_cast<int>(lines.size());
}

// ---- summary ----------------------------------------------------------------------------

void PrintSummary(console::ConsoleOutput& out, const std::vector<LaneView>& lanes, bool watch,
                  int exitStatus, const ShiftYield& yield) {
    if (out.OutputFormat() == console::ConsoleOutput::Format::Json) {
        std::string array = "[";
        for (const LaneView& lane : lanes) {
            console::JsonObject json;
            json.AddNumber("lane", lane.number).Add("port", lane.port).Add("device", lane.device);
            lane.adapterSerial.empty() ? json.AddNull("usb_serial") : json.Add("usb_serial", lane.adapterSerial);
            // The outcome as the lane's records write it, the reason of a refused image apart.
            if (lane.lastEnded.kind == outcome::Kind::None) {
                // Null tells a lane without an ended run from one whose run ended in any way.
                json.AddNull("outcome");
            } else {
                json.Add("outcome", outcome::KindText(lane.lastEnded.kind));
                if (lane.lastEnded.kind == outcome::Kind::ImageRefused) {
                    json.Add("image_reason", outcome::ReasonText(lane.lastEnded.reason));
                }
            }
            json.AddNumber("duration_ms", lane.runMs).AddNumber("runs", lane.runs);
            json.AddNumber("finished", lane.finished).AddNumber("unverified", lane.unverified);
            // A size above 1 means that a lane already follows the opening bracket, so this one
            // needs a comma.
            array += (array.size() > 1 ? "," : "") + json.Text();
        }
        // The yield goes into the record whether or not watch is set; the plain form prints it
        // only with watch.
        out.Record(console::JsonObject()
                       .Add("type", "summary")
                       .AddRaw("lanes", array + "]")
                       .AddNumber("exit_status", exitStatus)
                       .AddNumber("boards", yield.boards)
                       .AddNumber("boards_finished", yield.finished)
                       .AddNumber("boards_unverified", yield.unverified)
                       .AddNumber("boards_failed", yield.failed)
                       .AddRaw("yield_percent", Decimal(yield.percent))
                       .AddRaw("boards_per_hour", Decimal(yield.perHour))
                       .Text());
        return;
    }
    std::size_t portWidth = 4;
    std::size_t outcomeWidth = 22;
    // Runs that ended unverified have a column of their own, once there are any.
    bool unverifiedRuns = false;
    for (const LaneView& lane : lanes) {
        // Ports are not shortened here as in the table: the column grows to the longest path, and
        // no line is cut to the terminal.
        portWidth = std::max(portWidth, lane.port.size());
        outcomeWidth = std::max(outcomeWidth, lane.lastResult.size());
        unverifiedRuns = unverifiedRuns || lane.unverified > 0;
    }
    // Callers pass every column each time; watch and unverifiedRuns decide here what is printed,
    // so the heading and the rows cannot differ.
    auto line = [&](const std::string& number, const std::string& port, const std::string& serial,
                    const std::string& outcome, const std::string& time, const std::string& boards,
                    const std::string& unverified) {
        std::string text = FitRight(number, 4) + " " + FitRight(port, portWidth) + "  " +
                           FitRight(serial, 14) + " " + FitRight(outcome, outcomeWidth) + " " +
                           FitRight(time, 7) + (watch ? " " + FitRight(boards, 10) : "") +
                           (unverifiedRuns ? " " + unverified : "");
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out.Line(text);
    };
    line("lane", "port", "adapter", "outcome", "time", "boards", "unverified");
    for (const LaneView& lane : lanes) {
        // The boards column reads, for example, "12 of 14": finished boards out of the lane's
        // runs.
        line(std::to_string(lane.number), lane.port, Serial(lane),
             lane.lastResult.empty() ? "not run" : lane.lastResult,
             lane.runs > 0 ? TimeText(lane.runMs) : "",
             std::to_string(lane.finished) + " of " + std::to_string(lane.runs),
             std::to_string(lane.unverified));
    }
    if (watch) out.Line("shift: " + YieldText(yield));
}

}  // namespace station::cli
