// kestrune-station-cli: a production station in a terminal. Each port is a lane that runs
// kestrune's or the main unit's very jobs; this front end only reads the command line, asks
// the dialogs' question once, shows the lanes and takes the operator's starts.
#include <cstdio>
#include <optional>
#include <string>

#include "console/ConsoleOutput.h"
#include "console/ConsoleRun.h"
#include "console/ExitStatus.h"
#include "console/Question.h"
#include "console/StopSignals.h"
#include "platform/Clock.h"
#include "platform/ShutdownRequest.h"
#include "platform/Terminal.h"
#include "station/PathWatch.h"
#include "station/Station.h"
#include "station/cli/OperatorInput.h"
#include "station/cli/StationOptions.h"
#include "station/cli/StationReport.h"
#include "station/cli/StationViews.h"

namespace station::cli {
namespace {

constexpr int kTableRedrawMs = 100;
constexpr uint32_t kProgressEveryMs = 1000;

void Error(const std::string& text) {
    console::PrintError(Program(), text);
}

// One line the operator typed: what became of it.
std::string OperatorStart(Station& station, const std::string& line) {
    std::string text = line;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    if (text.empty()) return {};
    if (text == "all") {
        station.StartAll();
        return "every lane that waits started";
    }
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || number < 1 || number > 100000) return "\"" + text + "\": type a lane's number and Enter";
    const std::string lane = "lane " + std::to_string(number);
    switch (station.StartLane(static_cast<int>(number))) {
        case Station::StartResult::Started: return lane + " started";
        case Station::StartResult::Running: return lane + " is running";
        case Station::StartResult::NoSuchLane: return "there is no " + lane;
        case Station::StartResult::Blocked: return lane + " not started: the records file cannot be written";
        case Station::StartResult::Ended: return lane + " has ended";
    }
    return {};
}

std::string StatusLine(const TableView& table, const OperatorInput& input, const std::string& note,
                       bool watch) {
    const std::string fault = table.Fault();
    if (!fault.empty()) return "STOPPED: " + fault + ": no lane starts a new board";
    std::string line = watch ? "start a lane: its number and Enter; Ctrl-C ends" : "Ctrl-C stops every lane";
    if (!note.empty()) line = note + "  |  " + line;
    if (!input.Typing().empty()) line += "  > " + input.Typing();
    return line;
}

int ExitStatus(const Station& station, const std::vector<LaneView>& lanes, int signal) {
    if (signal != 0) return console::kExitInterrupted;
    if (station.RecordsFault()) return console::kExitFailed;
    bool unverified = false;
    for (const LaneView& lane : lanes) {
        unverified = unverified || lane.state == LaneState::Unverified;
        if (lane.state != LaneState::Finished && lane.state != LaneState::Unverified) {
            return console::kExitFailed;
        }
    }
    return unverified ? console::kExitUnverified : console::kExitFinished;
}

// The report reads every file before it says a word: a file that cannot be read (or a page
// that cannot be written) ends it with status 2 and nothing on standard output, not with a
// report of the others.
int RunReport(const console::CommandLine& line) {
    std::string error;
    const std::optional<Report> report = ReadReport(line.files, error);
    if (!report) {
        Error(error);
        return console::kExitUsage;
    }
    if (line.Has("--html")) {
        const std::string path = line.Value("--html");
        std::FILE* file = std::fopen(path.c_str(), "wb");
        const std::string html = ReportHtml(*report);
        const bool written =
            file != nullptr && std::fwrite(html.data(), 1, html.size(), file) == html.size();
        const bool closed = file != nullptr && std::fclose(file) == 0;
        if (!written || !closed) {
            // Half a page would pass for the whole.
            if (file != nullptr) std::remove(path.c_str());
            Error("cannot write " + path);
            return console::kExitUsage;
        }
    }
    const std::string text = line.Has("--json") ? ReportJson(*report) + "\n" : ReportText(*report);
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? console::kExitFinished : console::kExitFailed;
}

int Run(Options& options, const console::StopSignals& signals) {
    StationConfig& config = options.config;
    if (config.stationName.empty()) config.stationName = HostStationName();
    // The dialogs' question, once for every lane and every board.
    const std::string question = StartQuestion(config.job);
    config.confirmed = question.empty() || options.yes;
    if (!config.confirmed) {
        if (!console::CanAnswer(options.yes)) {
            Error(console::GiveYesRefusal(NameOf(config.job)));
            return console::kExitUsage;
        }
        const console::Answer answer = console::AskOnTerminal(question);
        if (signals.Received() != 0) return console::kExitInterrupted;
        if (answer != console::Answer::Yes) {
            Error("not confirmed");
            return console::kExitFailed;
        }
        config.confirmed = true;
    }

    const bool table = !options.json && platform::IsTerminal(1);
    console::ConsoleOutput out(
        options.json ? console::ConsoleOutput::Format::Json : console::ConsoleOutput::Format::Text,
        false);
    EventView events(out);
    TableView tableView;
    Station station(config, table ? static_cast<StationObserver&>(tableView) : events);
    std::string error;
    if (!station.Start(error)) {
        Error(error);
        return console::kExitUsage;
    }

    OperatorInput input(table && platform::IsTerminal(0));
    std::string note;
    // A glob that matches nothing yet makes no lane: without a word the station would look
    // as if it had hung.
    for (const std::string& port : config.watch ? config.ports : std::vector<std::string>{}) {
        if (port.find_first_of("*?[") == std::string::npos || !PathWatch::GlobNow(port).empty()) {
            continue;
        }
        note = "watching " + port + ": nothing matches it yet; each match that comes is a lane";
        if (!table) events.Note(note);
    }
    // A limit raised is said once, with the room it leaves: a line lead who sees "room for
    // 12 lanes" knows before the first board why the 13th will not start.
    const platform::DescriptorLimit limit = station.DescriptorLimit();
    if (limit.now > limit.before) {
        note = "file descriptor limit raised from " + std::to_string(limit.before) + " to " +
               std::to_string(limit.now) + ": room for " +
               std::to_string(station.LaneCapacity()) + " lanes";
        if (!table) events.Note(note);
    }
    uint32_t lastProgressMs = platform::TickMs();
    for (;;) {
        const int timeout = table ? kTableRedrawMs : options.json ? static_cast<int>(kProgressEveryMs) : -1;
        if (platform::WaitForInput(input.Open(), timeout, &station.DoneWake()) ==
            platform::InputWait::Ready) {
            for (const std::string& line : input.Take()) {
                note = OperatorStart(station, line);
                if (!table && !note.empty()) events.Note(note);
            }
        }
        if (platform::ShutdownRequested() || station.Done()) break;
        if (table) {
            const std::vector<LaneView> lanes = station.Lanes();
            std::string status = StatusLine(tableView, input, note, config.watch);
            // The shift's count, where the operator looks.
            if (config.watch) {
                status = YieldText(YieldOf(lanes, platform::TickMs() - station.StartedMs())) +
                         "  |  " + status;
            }
            tableView.Draw(lanes, status);
        }
        if (options.json && platform::TickMs() - lastProgressMs >= kProgressEveryMs) {
            lastProgressMs = platform::TickMs();
            events.Progress(station.Lanes());
        }
    }
    // Every lane stops as Exit does; every record is on the disk when this returns.
    station.Stop();
    const std::vector<LaneView> lanes = station.Lanes();
    const int status = ExitStatus(station, lanes, signals.Received());
    if (table) tableView.Draw(lanes, StatusLine(tableView, input, note, false));
    PrintSummary(out, lanes, config.watch, status,
                 YieldOf(lanes, platform::TickMs() - station.StartedMs()));
    return status;
}

}  // namespace
}  // namespace station::cli

int main(int argc, char** argv) {
    using namespace station::cli;
    // First of all, before any thread exists: every thread must inherit the blocked stop
    // signals, or one of them would take the signal the default way and kill the process
    // with the ports' settings unrestored and the records of the boards in flight lost.
    console::StopSignals signals;
    console::CommandLine line;
    if (const std::optional<int> done = console::StartProgram(Program(), signals, argc, argv, line)) {
        return *done;
    }
    if (line.command == "report") return RunReport(line);
    Options options = ReadOptions(line);
    return Run(options, signals);
}
