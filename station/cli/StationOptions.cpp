/*
 * Builds the station's command table and turns a parsed command line into an Options value.
 * MakeProgram describes commands, options, notes and failure outcomes as plain data, and Program
 * hands out the one shared copy. ReadOptions then fetches values from a command line that has
 * already passed the table's checks, so it converts and copies without testing again. The two
 * halves meet only in the option and command strings: one renamed in the table has to be renamed
 * where it is read as well.
 */
#include "station/cli/StationOptions.h"

namespace station::cli {
namespace {

// Fills the fields that the rows share; check, repeats, requiredBy and requiredWhy keep their
// defaults until the caller sets them on the result. A switch passes an empty valueName, as
// --watch and --json do. Leaving commands out, as --json does, gives the option no command list of
// its own.
console::OptionSpec Option(std::string name, std::string valueName, std::string help,
                           std::vector<std::string> commands = {}) {
    console::OptionSpec option;
    option.name = std::move(name);
    option.valueName = std::move(valueName);
    option.help = std::move(help);
    option.commands = std::move(commands);
    return option;
}

console::ProgramSpec MakeProgram() {
    console::ProgramSpec program;
    program.name = "kestrune-station-cli";
    program.description =
        "Flashes many boards at once from one PC: each port is a lane, and the lanes run at the "
        "same time, each with the very job that kestrune-cli or vexa-upgrader-cli runs. One job "
        "and one image for all lanes; the images are the dialogs' (lib/kestrune/ or "
        "lib/vexa-upgrader/ of the installation, or beside the program) unless an option names "
        "other files.";
    program.commands = {
        {"inverter-dsp", "program dsp.hex into the inverter's DSP (kestrune)"},
        {"inverter-mcu", "program mcu.hex into the inverter's MCU (kestrune)"},
        {"inverter-module", "program a module image (kestrune; --image is required)"},
        {"unit-dsp", "program dsp.hex into the main unit's DSP (vexa-upgrader); asks first"},
        {"unit-mcu",
         "detect the main unit's MCU bootloader protocol and program mcu_new.mot or mcu_old.mot "
         "(vexa-upgrader); asks first"},
    };
    // The jobs alone: the report opens no port and takes none of their options.
    std::vector<std::string> jobs;
    // The names are copied before report joins the same list. Taken after that, report would be
    // among the jobs, and --port, which is required by all of them, would be required for a report
    // too.
    for (const console::CommandSpec& job : program.commands) jobs.push_back(job.name);
    console::CommandSpec report{
        "report",
        "the shift's yield from records files (--records; several stations' files too): per "
        "station, lane, image and hour, the failures by outcome and cause, the run time"};
    report.filesName = "FILE...";
    report.opensNoPort = true;
    program.commands.push_back(report);
    console::OptionSpec port = Option(
        "--port", "PORT",
        "a lane: a COM name (COM0 to COM29 for the inverter's jobs, COM0 to COM19 for the unit's; "
        "SERIAL_COM_MAP overrides the table), a device path (/dev/ttyUSB0, /dev/serial/by-id/..., "
        "a pty), or a glob over device paths in one folder ('/dev/serial/by-id/usb-*'), each match "
        "a lane; once per lane or glob");
    // Repeating is what makes several lanes possible, and it is why ReadOptions fetches --port
    // with Values where the other options use Value.
    port.repeats = true;
    port.commands = jobs;
    // One list serves both fields: the jobs that accept --port are the jobs that cannot run
    // without it.
    port.requiredBy = jobs;
    port.requiredWhy = "(once per lane)";
    console::OptionSpec image = Option("--image", "FILE", "the image for every lane instead of the dialog's",
                                       {"inverter-dsp", "inverter-mcu", "inverter-module", "unit-dsp"});
    // Four jobs accept --image and one of them demands it. unit-mcu is in neither list, because
    // its image depends on the protocol and is named by --image-new or --image-old.
    image.requiredBy = {"inverter-module"};
    image.requiredWhy = "(a module image has no fixed name)";
    console::OptionSpec baud = Option("--baud", "RATE",
                                      "4800, 9600, 19200 or 38400: the programming rate (default 19200)",
                                      {"inverter-dsp", "inverter-module"});
    // ReadOptions converts the rate with 38400 as its upper bound and uses the result unchecked,
    // so a higher rate added here needs that bound raised with it.
    baud.check = console::OneOf({4800, 9600, 19200, 38400}, "the rate");
    console::OptionSpec sha256 =
        Option("--image-sha256", "HEX",
               "lock the shift to one image: the station refuses an image whose SHA-256 is not HEX "
               "(64 hex digits, as a record's image_sha256 gives it)",
               {"inverter-dsp", "inverter-mcu", "inverter-module", "unit-dsp"});
    // A check returns nothing for a good value and the message for a bad one. Both tests are
    // needed: the length alone would take 64 characters of any sort, and the character test alone
    // would take a short or empty text. Capital digits pass, and ReadOptions hands the value on as
    // typed.
    sha256.check = [](const std::string& value) -> std::optional<std::string> {
        const bool hex = value.size() == 64 &&
                         value.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
        if (hex) return std::nullopt;
        return "the SHA-256 must be 64 hex digits";
    };
    console::OptionSpec protocol =
        Option("--protocol", "P",
               "numbered (mcu_new.mot) or legacy (mcu_old.mot): the units' MCU bootloader protocol, "
               "taken without detecting it (default: detected on each board)",
               {"unit-mcu"});
    // The match is exact, so "Legacy" is refused. The accepted word itself is what ReadOptions
    // stores in mcuProtocol, so both words are part of the interface to the code that runs the
    // job.
    protocol.check = [](const std::string& value) -> std::optional<std::string> {
        if (value == "numbered" || value == "legacy") return std::nullopt;
        return "the protocol must be numbered or legacy";
    };
    console::OptionSpec yes = console::YesOption(
        "the question the unit's jobs ask before a run (\"are you sure?\"), once "
        "for every lane and board");
    // The inverter's jobs accept --yes as well, though the question belongs to the unit's jobs.
    yes.commands = jobs;
    // The specs built above are copied into this list, so each of their fields has to be set
    // before this point; a later change to port or sha256 would not reach the table.
    program.options = {
        port,
        image,
        Option("--image-new", "FILE", "the numbered protocol's image instead of mcu_new.mot",
               {"unit-mcu"}),
        Option("--image-old", "FILE", "the legacy protocol's image instead of mcu_old.mot",
               {"unit-mcu"}),
        sha256,
        protocol,
        baud,
        Option("--watch", "",
               "keep going: a lane starts whenever its board comes (see below), and a glob's new "
               "matches become new lanes; Ctrl-C ends",
               jobs),
        Option("--records", "FILE",
               "append one JSON line per board run (the single command's result record with its "
               "lane and station), on the disk before the lane shows its verdict",
               jobs),
        Option("--station", "NAME", "the station's name in each record (default: the host name)",
               jobs),
        Option("--log-dir", "DIR",
               "write each board run's whole log, stamped, to a file of its own in DIR, named in "
               "its record (log_file)",
               jobs),
        yes,
        console::VerboseOption(jobs),
        Option(
            "--json", "",
            "one JSON object per event (lane, log, error, progress, result), each with its lane, "
            "instead of text; report: the report as one JSON object"),
        Option("--html", "FILE",
               "report: also write the report as one web page to FILE, with nothing outside it",
               {"report"}),
    };
    program.notes = {
        "Without --watch every lane runs once, at once, and a summary follows (lane, port, adapter "
        "serial, outcome, time, runs that ended unverified); the exit status is 0 when every lane "
        "finished, 3 when every lane finished but a device did not confirm its image. With --watch a "
        "lane starts when its port path appears (an adapter plugged in, udev's by-id link coming "
        "up); for the unit's jobs when the unit announces itself (\"YSJ\" at 9600 baud) on a port "
        "that stays; or when the operator types its number and Enter (\"all\" starts every lane). "
        "A path that is there at the start waits for one of these; after a run a lane waits for "
        "its path to vanish and come back.",
        "On a terminal a table shows one row per lane (number, port, adapter serial, state, bar, "
        "percent, elapsed, remaining, last result), redrawn at most ten times a second; into a file "
        "or a pipe one plain line per lane event goes out. Ctrl-C, SIGTERM and SIGHUP stop every "
        "lane as Exit does: nothing more is sent, the port is closed with its settings restored, "
        "the next run resumes where the bootloader stopped, and every ended run's record is on "
        "the disk. A records file that cannot be written stops every lane from starting a new "
        "board and ends the station with status 1; one that cannot be opened at the start "
        "ends it with status 2 before any port is touched.",
    };
    // A lane that did not finish ends the station with 1, its port refused too.
    program.failures = {outcome::Kind::NoAnswer,         outcome::Kind::WriteFail,
                        outcome::Kind::VerifyFail,       outcome::Kind::VersionDetectFail,
                        outcome::Kind::ImageRefused,     outcome::Kind::ImageReadFail,
                        outcome::Kind::ResumeNotTrusted, outcome::Kind::PortRefused};
    program.environment = console::SerialEnvironment();
    return program;
}

}  // namespace

// The table is built on the first call and lives until the program ends, so a caller may keep the
// reference. Initialising a local static is thread-safe in C++, and the const keeps callers from
// changing what the others see.
const console::ProgramSpec& Program() {
    static const console::ProgramSpec program = MakeProgram();
    return program;
}

Options ReadOptions(const console::CommandLine& line) {
    Options options;
    StationConfig& config = options.config;
    // A command that JobNamed does not know becomes InverterDsp without an error. A job added to
    // the table therefore needs its name known to JobNamed too, or it would run as the inverter's
    // DSP job.
    config.job = JobNamed(line.command).value_or(JobName::InverterDsp);
    // Each --port value is stored as the command line gives it; a glob is not expanded here.
    config.ports = line.Values("--port");
    config.image = line.Value("--image");
    config.imageNew = line.Value("--image-new");
    config.imageOld = line.Value("--image-old");
    config.imageSha256 = line.Value("--image-sha256");
    config.mcuProtocol = line.Value("--protocol");
    // The table's check has read the rate whole.
    if (line.Has("--baud")) {
        // The dereference relies on the check of --baud: the text is one of the four rates, and
        // all four lie within 1 to 38400, so "9600" yields 9600. Without --baud this is skipped
        // and config.baud keeps the default that StationConfig gives it.
        config.baud =
            static_cast<uint32_t>(*console::ReadWholeNumber(line.Value("--baud"), 1, 38400));
    }
    config.watch = line.Has("--watch");
    config.recordsPath = line.Value("--records");
    config.stationName = line.Value("--station");
    config.logDir = line.Value("--log-dir");
    options.yes = line.Has("--yes");
    options.json = line.Has("--json");
    return options;
}

}  // namespace station::cli
