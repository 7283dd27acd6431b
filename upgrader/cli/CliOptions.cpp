/*
 * Describes the command line as a table for the console parser and turns the parsed result into
 * the plain Options that a run works from. The table is built once and shared by parsing, error
 * messages and the run itself. Command and option names are the link between the two halves:
 * ReadOptions looks them up by the same strings that MakeProgram declares, so a name changed in
 * one place must be changed in the other.
 */
#include "upgrader/cli/CliOptions.h"

#include "upgrader/serial/Connect.h"

namespace upgrader::cli {
namespace {

// Builds an option that takes a file and belongs to one command; "--image" is the exception and
// serves check as well.
console::OptionSpec ImageOption(const char* name, const char* command, const std::string& help) {
    console::OptionSpec option;
    option.name = name;
    option.valueName = "FILE";
    option.help = help;
    option.commands = {command};
    // The conversion to std::string makes this compare the text; two const char pointers would be
    // compared by address.
    if (std::string(name) == "--image") option.commands.push_back("check");
    return option;
}

// A line that knows its units skips the detection, about 32 s for a legacy one.
console::OptionSpec ProtocolOption() {
    console::OptionSpec option;
    option.name = "--protocol";
    option.valueName = "P";
    option.help =
        "mcu: numbered (mcu_new.mot) or legacy (mcu_old.mot): the unit's MCU bootloader "
        "protocol, taken without detecting it (default: detected, as the dialog does); "
        "check mcu: the protocol whose run is told (default: both)";
    option.commands = {"mcu", "check"};
    // An empty optional accepts the value, a text refuses it. The run code tests only for "legacy"
    // and takes any other non-empty value as numbered, so without this check a mistyped "Legacy"
    // would select the numbered protocol.
    option.check = [](const std::string& value) -> std::optional<std::string> {
        if (value == "numbered" || value == "legacy") return std::nullopt;
        return "the protocol must be numbered or legacy";
    };
    return option;
}

console::ProgramSpec MakeProgram() {
    console::ProgramSpec program;
    program.name = "vexa-upgrader-cli";
    program.description =
        "Programs the main unit's firmware over a serial line, as the vexa-upgrader dialog "
        "does, from a terminal or a script.";
    // A command added here also needs a branch in ReadOptions, which maps every name it does not
    // list to ListPorts. The last entry also names the subjects it accepts, dsp and mcu.
    program.commands = {
        {"dsp", "program dsp.hex into the main unit's DSP"},
        {"mcu",
         "detect the MCU bootloader's protocol and program mcu_new.mot (numbered protocol) or "
         "mcu_old.mot (legacy protocol)"},
        {"list-ports", "list the serial ports " + console::ComRangeText(kUpgraderComPorts) +
                           ": device, state, USB adapter and by-id name"},
        {"check",
         "JOB is dsp or mcu: what that job would do with its image (or --image), without a "
         "device and with no port opened: the image's kind, records, blocks, the image sum the "
         "unit is asked for, its SHA-256 and the check before flashing; mcu: both images, "
         "each with the protocol it serves, unless --protocol or --image names one (an image "
         "given is told by the numbered protocol unless --protocol says legacy); exit status 0 "
         "when it can be flashed, 1 when the job would refuse it",
         {"dsp", "mcu"},
         "JOB",
         true},
    };
    // The port option is built from the same kUpgraderComPorts as the list-ports help above, the
    // port choice and the printed list, so the range is changed in one place.
    program.options = {
        console::PortOption(kUpgraderComPorts, {"dsp", "mcu"}),
        ImageOption("--image", "dsp",
                    "dsp: the image to program instead of dsp.hex; check: the image to check "
                    "(default: the one the job would take)"),
        ImageOption("--image-new", "mcu",
                    "mcu: the image for the numbered protocol instead of mcu_new.mot"),
        ImageOption("--image-old", "mcu",
                    "mcu: the image for the legacy protocol instead of mcu_old.mot"),
        ProtocolOption(),
        console::YesOption("the dialog's question (\"are you sure?\")"),
        console::QuietOption(),
        console::VerboseOption({"dsp", "mcu"}),
        console::JsonOption(),
        console::LogOption({"dsp", "mcu", "check"}),
    };
    program.notes = {
        "The images are the dialog's: in lib/vexa-upgrader/ of the installation (beside the "
        "program in a build tree), unless an option above names another file.",
        console::LogNote(false)};
    using outcome::Kind;
    program.failures = {Kind::NoAnswer,          Kind::WriteFail,     Kind::VerifyFail,
                        Kind::VersionDetectFail, Kind::ImageRefused,  Kind::ImageReadFail,
                        Kind::ResumeNotTrusted,  Kind::NotConfirmed};
    program.environment = console::SerialEnvironment();
    return program;
}

}  // namespace

// Built on the first call and kept until the program ends, so callers may hold the reference.
const console::ProgramSpec& Program() {
    static const console::ProgramSpec program = MakeProgram();
    return program;
}

Options ReadOptions(const console::CommandLine& line) {
    Options options;
    options.commandName = line.command;
    options.command = line.command == "dsp"     ? Command::Dsp
                      : line.command == "mcu"   ? Command::Mcu
                      : line.command == "check" ? Command::Check
                                                : Command::ListPorts;
    // Only the check command uses this. Any subject other than "mcu" gives Dsp, so "check mcu"
    // checks the MCU images and "check dsp" the DSP one.
    options.checked = line.subject == "mcu" ? Command::Mcu : Command::Dsp;
    options.port = line.Value("--port");
    // For dsp this replaces dsp.hex; for check it replaces the image of whichever job is checked,
    // so "check mcu --image FILE" tests FILE as an MCU image. The next two are read only by a
    // programming run.
    options.image = line.Value("--image");
    options.imageNew = line.Value("--image-new");
    options.imageOld = line.Value("--image-old");
    // Empty has a meaning of its own: a run then leaves the protocol to be detected, and "check
    // mcu" without an image covers both protocols.
    options.protocol = line.Value("--protocol");
    options.log = line.Value("--log");
    options.yes = line.Has("--yes");
    options.quiet = line.Has("--quiet");
    options.json = line.Has("--json");
    return options;
}

}  // namespace upgrader::cli
