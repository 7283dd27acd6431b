/*
 * Supplies the table of commands and options that the command line is parsed against, and turns
 * the parsed line into the options a run works from. The table is built on first use and attaches
 * range checks to the numeric options. ReadOptions comes after those checks and relies on them,
 * since it dereferences the numbers it reads without testing them. The programming rates sit in
 * one list, which serves both the --baud check and the index a job receives as the dialog's
 * selection.
 */
#include "kestrune/cli/CliOptions.h"

#include <iterator>

#include "platform/ComMap.h"

namespace kestrune::cli {
namespace {

struct CommandName {
    const char* name;
    Command command;
};

// Each name must be spelled as in MakeProgram's command list. A command added there but not here
// would leave Options::command at its default, Dsp, and so start a DSP update.
constexpr CommandName kCommands[] = {
    {"dsp", Command::Dsp},
    {"mcu", Command::Mcu},
    {"module", Command::Module},
    {"version", Command::Version},
    {"status", Command::Status},
    {"standby", Command::Standby},
    {"set-clock", Command::SetClock},
    {"list-ports", Command::ListPorts},
    {"check", Command::Check},
};

// The dialog's baud list, in its order.
constexpr uint32_t kBaudList[] = {4800, 9600, 19200, 38400};

// The options refer to commands by plain strings, so renaming a command means changing it in
// kCommands, in the command list and in each option's own list.
console::ProgramSpec MakeProgram() {
    console::ProgramSpec program;
    program.name = "kestrune-cli";
    program.description =
        "Programs the inverter's firmware and runs its service operations over a serial line, "
        "as the kestrune dialog does, from a terminal or a script.";
    program.commands = {
        {"dsp",
         "program dsp.hex into the DSP: the dialog's image (lib/kestrune/ of the installation, "
         "or beside the program), or --image"},
        {"mcu", "program mcu.hex into the MCU (the line runs at 9600 after the switch)"},
        {"module", "program a module image (--image is required)"},
        {"version",
         "checks that the port opens: opens it and closes it again, and reads nothing from "
         "the inverter (the dialog's Read Version job); its exit status 0 is no version read"},
        {"status",
         "poll the inverter's status (\"QPIGS\") and print every reply, its fields by name "
         "with their units (--raw: as it came)"},
        {"standby",
         "bring the inverter into standby and issue its command word (Modbus); asks first"},
        {"set-clock", "set the inverter's clock to this computer's local time (Modbus)"},
        {"list-ports", "list the serial ports " + console::ComRangeText(platform::kComPortCount) +
                           ": device, state, USB adapter and by-id name"},
        {"check",
         "JOB is dsp, mcu or module: what that job would do with its image (or --image), "
         "without a device and with no port opened: the image's kind, records, blocks, the "
         "image sum the device is asked for, its SHA-256 and the check before flashing; exit "
         "status 0 when it can be flashed, 1 when the job would refuse it",
         {"dsp", "mcu", "module"},
         "JOB",
         true},
    };
    const std::vector<std::string> withPort = {"dsp",    "mcu",     "module",   "version",
                                               "status", "standby", "set-clock"};
    // check opens no port but does write a run log, so it is added for --log alone. list-ports is
    // in neither list: it returns before a log would be opened.
    std::vector<std::string> withPortAndCheck = withPort;
    withPortAndCheck.push_back("check");
    console::OptionSpec baud;
    baud.name = "--baud";
    baud.valueName = "RATE";
    baud.help =
        "dsp and module: the programming rate, 4800, 9600, 19200 or 38400 (default 19200); "
        "standby and set-clock: the line rate, 2400 to 38400 (default 2400)";
    // mcu is left out because its run takes index 2 of the baud list, 19200, regardless of any
    // option.
    baud.commands = {"dsp", "module", "standby", "set-clock"};
    // The accepted rates depend on the command, so this check is given its name as well: 2400
    // passes for standby and is refused for dsp.
    baud.checkFor = [](const std::string& value,
                       const std::string& command) -> std::optional<std::string> {
        // The service line has no baud switch: it runs at whatever rate the port is set to.
        const bool service = command == "standby" || command == "set-clock";
        return console::OneOf(service
                                  ? std::vector<long>{2400, 4800, 9600, 19200, 38400}
                                  : std::vector<long>(std::begin(kBaudList), std::end(kBaudList)),
                              "the rate")(value);
    };
    console::OptionSpec image;
    image.name = "--image";
    image.valueName = "FILE";
    image.help = "the image to program (or check) instead of the fixed name beside the program";
    image.commands = {"dsp", "mcu", "module", "check"};
    // check module needs an image too, but that depends on the subject and not on the command, so
    // RunCheck tests for it itself.
    image.requiredBy = {"module"};
    image.requiredWhy = "(a module image has no fixed name)";
    console::OptionSpec slave;
    slave.name = "--slave";
    slave.valueName = "N";
    slave.help = "Modbus slave address of standby and set-clock (1 to 247, default 1)";
    slave.commands = {"standby", "set-clock"};
    // The range keeps out 0, the Modbus broadcast address, and fits the uint8_t that ReadOptions
    // casts the number to.
    slave.check = console::WholeNumber(1, 247, "the address must be 1 to 247");
    console::OptionSpec raw;
    raw.name = "--raw";
    raw.help = "status: print each reply as it came instead of its fields by name";
    raw.commands = {"status"};
    console::OptionSpec passes;
    passes.name = "--passes";
    passes.valueName = "N";
    passes.help = "status polls (default 1000)";
    passes.commands = {"status"};
    // ReadOptions repeats these bounds and dereferences its result untested, so both places must
    // change together.
    passes.check = console::WholeNumber(1, 1000000, "must be 1 to 1000000");
    program.options = {console::PortOption(platform::kComPortCount, withPort),
                       baud,
                       image,
                       slave,
                       passes,
                       raw,
                       console::YesOption("the questions the dialog would ask (standby)"),
                       console::QuietOption(),
                       console::VerboseOption(withPort),
                       console::JsonOption(),
                       console::LogOption(withPortAndCheck)};
    program.notes = {console::LogNote(true)};
    using outcome::Kind;
    program.failures = {Kind::NoAnswer,      Kind::WriteFail,        Kind::VerifyFail,
                        Kind::ImageRefused,  Kind::ImageReadFail,    Kind::ResumeNotTrusted,
                        Kind::NotConfirmed};
    program.environment = console::SerialEnvironment();
    return program;
}

}  // namespace

const console::ProgramSpec& Program() {
    // A local static is initialised once, at the first call, and lives until the program ends, so
    // callers may keep the reference.
    static const console::ProgramSpec program = MakeProgram();
    return program;
}

// 19200 gives 2. 2400 gives -1, although standby and set-clock accept it: they set the port from
// the rate itself, not from this index.
int BaudIndexOf(uint32_t baud) {
    for (std::size_t i = 0; i < std::size(kBaudList); ++i) {
        if (kBaudList[i] == baud) return static_cast<int>(i);
    }
    return -1;
}

Options ReadOptions(const console::CommandLine& line) {
    Options options;
    options.commandName = line.command;
    for (const CommandName& command : kCommands) {
        if (line.command == command.name) options.command = command.command;
    }
    // "check mcu" gives command Check and checked Mcu. This table also holds the commands that
    // cannot be checked; the subject list in MakeProgram admits only dsp, mcu and module.
    for (const CommandName& command : kCommands) {
        if (line.subject == command.name) options.checked = command.command;
    }
    options.port = line.Value("--port");
    options.image = line.Value("--image");
    options.log = line.Value("--log");
    // The table's checks have read every number whole and in range.
    if (line.Has("--baud")) {
        // The bounds here are looser than the table's list of rates, which has already been
        // applied. Without --baud the optional stays empty: a flashing run then uses index 2, and
        // a service operation leaves the port at the rate it was opened with.
        options.baud =
            static_cast<uint32_t>(*console::ReadWholeNumber(line.Value("--baud"), 1, 38400));
    }
    if (line.Has("--slave")) {
        options.slave =
            static_cast<uint8_t>(*console::ReadWholeNumber(line.Value("--slave"), 1, 247));
    }
    if (line.Has("--passes")) {
        options.passes =
            static_cast<int>(*console::ReadWholeNumber(line.Value("--passes"), 1, 1000000));
    }
    options.yes = line.Has("--yes");
    options.quiet = line.Has("--quiet");
    options.json = line.Has("--json");
    options.raw = line.Has("--raw");
    return options;
}

}  // namespace kestrune::cli
