// kestrune-station: the production station in a window. The same job, ports and options
// as kestrune-station-cli, from the same option table (less --json), read by the console
// kit's parser; this front end only asks the dialogs' question once, shows the lanes and
// takes the operator's starts.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/CommandLine.h"
#include "console/ExitStatus.h"
#include "dialogs/lanes/StationProgram.h"
#include "platform/ComMap.h"
#include "platform/Diagnostics.h"
#include "station/app/StationBoard.h"
#include "station/cli/StationOptions.h"

namespace station::app {
namespace {

constexpr const char* kProgram = "kestrune-station";

constexpr const char* kHowToStart =
    "kestrune-station needs its job and its ports on its command line, for instance:\n\n"
    "kestrune-station inverter-dsp --port '/dev/serial/by-id/usb-*' --watch --records "
    "station-records.jsonl\n\n"
    "'kestrune-station --help' and 'man kestrune-station' tell every job and option.";

// kestrune-station-cli's table, with the window's words where the two meet the operator
// differently. --json is the console's: the window shows what its events tell.
console::ProgramSpec MakeProgram() {
    console::ProgramSpec program = cli::Program();
    program.name = kProgram;
    program.description =
        "Flashes many boards at once from one PC, in a window: each port is a lane with a tile of "
        "its own, and the lanes run at the same time, each with the very job that kestrune-cli or "
        "vexa-upgrader-cli runs. One job and one image for all lanes; the images are the dialogs' "
        "(lib/kestrune/ or lib/vexa-upgrader/ of the installation, or beside the program) unless an "
        "option names other files. kestrune-station-cli is the same station in a terminal.";
    // The report is the terminal's: the window runs boards only.
    std::erase_if(program.commands,
                  [](const console::CommandSpec& command) { return command.name == "report"; });
    std::vector<console::OptionSpec> options;
    for (console::OptionSpec& option : program.options) {
        if (option.name == "--json" || option.name == "--html") continue;
        if (option.name == "--watch") {
            option.help =
                "keep going: a lane starts whenever its board comes (see below), and a glob's new "
                "matches become new lanes; closing the window ends";
        }
        if (option.name == "--yes") {
            option.help =
                "answer yes to the question the unit's jobs ask before a run (\"are you sure?\"); "
                "without it the question is asked once, in a Yes/No box, as the station starts";
        }
        options.push_back(std::move(option));
    }
    program.options = std::move(options);
    program.notes = {
        "A tile shows the lane's port and adapter serial number and its state in a large colour: "
        "idle, waiting for a board, running (with its bar, percent, elapsed and remaining time), "
        "finished, or failed with the log's last lines; a click on it shows the lane's whole log. "
        "Without --watch every lane runs once, at once. With --watch a lane starts when its port "
        "path appears (an adapter plugged in, udev's by-id link coming up), for the unit's jobs "
        "when the unit announces itself (\"YSJ\" at 9600 baud) on a port that stays, or when the "
        "operator clicks its Start (\"Start all\" starts every lane that is not running). A path "
        "that is there at the start waits for one of these; after a run a lane waits for its path "
        "to vanish and come back. A finished board sounds the end sound.",
        "Closing the window, Ctrl-C, SIGTERM and SIGHUP stop every lane as Exit does: nothing more "
        "is sent, the port is closed with its settings restored, the next run resumes where the "
        "bootloader stopped, and every ended run's record is on the disk. A closed window ends "
        "with 0 when no lane's last run failed, a signal with 130. A records file that cannot be "
        "written stops every lane from starting a new board. Without a desktop the program says "
        "so in one line and ends with 2; --help and --version need none. Qt's own options "
        "(-style, -platform) may stand among the others.",
    };
    program.environment.emplace_back("KESTRUNE_NO_SOUND", "1 silences the end sound");
    return program;
}

const console::ProgramSpec& Program() {
    static const console::ProgramSpec program = MakeProgram();
    return program;
}

int Run(int argc, char** argv) {
    // Before Qt: the help and the version are answered where there is no desktop, and open
    // no window.
    const console::CommandLine asked = console::ParseCommandLine(Program(), argc, argv);
    if (asked.kind == console::CommandLine::Kind::Help || asked.kind == console::CommandLine::Kind::Version) {
        return *console::AnswerCommandLine(Program(), asked);
    }
    dialogs::lanes::StationProgram program;
    program.name = kProgram;
    program.consoleFrontEnd = "kestrune-station-cli";
    program.howToStart = kHowToStart;
    program.usageStatus = console::kExitUsage;
    program.printError = [](const std::string& text) { console::PrintError(Program(), text); };
    program.read = [](int lineArgc, char** lineArgv) {
        dialogs::lanes::StationStart start;
        const console::CommandLine line = console::ParseCommandLine(Program(), lineArgc, lineArgv);
        if (const std::optional<int> done = console::AnswerCommandLine(Program(), line)) {
            start.status = *done;
            return start;
        }
        // As the console programs: a COM name the map meant to move opens nothing.
        if (const std::string mapError = platform::ComMapError(); !mapError.empty()) {
            console::PrintError(Program(), mapError);
            start.status = console::kExitUsage;
            return start;
        }
        if (line.Has("--verbose")) platform::EnableWireTrace();
        start.board = std::make_unique<StationBoard>(cli::ReadOptions(line).config);
        start.yes = line.Has("--yes");
        return start;
    };
    return dialogs::lanes::RunStationProgram(argc, argv, program);
}

}  // namespace
}  // namespace station::app

int main(int argc, char** argv) {
    return station::app::Run(argc, argv);
}
