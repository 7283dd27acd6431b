#include "upgrader/cli/CliOptions.h"

#include "upgrader/serial/Connect.h"

namespace upgrader::cli {
namespace {

console::OptionSpec ImageOption(const char* name, const char* command, const std::string& help) {
    console::OptionSpec option;
    option.name = name;
    option.valueName = "FILE";
    option.help = help;
    option.commands = {command};
    return option;
}

console::ProgramSpec MakeProgram() {
    console::ProgramSpec program;
    program.name = "vexa-upgrader-cli";
    program.description =
        "Programs the main unit's firmware over a serial line, as the vexa-upgrader dialog "
        "does, from a terminal or a script.";
    program.commands = {
        {"dsp", "program dsp.hex into the main unit's DSP"},
        {"mcu",
         "detect the MCU bootloader's protocol and program mcu_new.mot (numbered protocol) or "
         "mcu_old.mot (legacy protocol)"},
        {"list-ports", "list the serial ports " + console::ComRangeText(kUpgraderComPorts) +
                           ": device, state, USB adapter and by-id name"},
    };
    program.options = {
        console::PortOption(kUpgraderComPorts, {"dsp", "mcu"}),
        ImageOption("--image", "dsp", "dsp: the image to program instead of dsp.hex"),
        ImageOption("--image-new", "mcu",
                    "mcu: the image for the numbered protocol instead of mcu_new.mot"),
        ImageOption("--image-old", "mcu",
                    "mcu: the image for the legacy protocol instead of mcu_old.mot"),
        console::YesOption("the dialog's question (\"are you sure?\")"),
        console::QuietOption(),
        console::JsonOption(),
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

const console::ProgramSpec& Program() {
    static const console::ProgramSpec program = MakeProgram();
    return program;
}

Options ReadOptions(const console::CommandLine& line) {
    Options options;
    options.commandName = line.command;
    options.command = line.command == "dsp"   ? Command::Dsp
                      : line.command == "mcu" ? Command::Mcu
                                              : Command::ListPorts;
    options.port = line.Value("--port");
    options.image = line.Value("--image");
    options.imageNew = line.Value("--image-new");
    options.imageOld = line.Value("--image-old");
    options.yes = line.Has("--yes");
    options.quiet = line.Has("--quiet");
    options.json = line.Has("--json");
    return options;
}

}  // namespace upgrader::cli
