#include "kestrune/cli/CliOptions.h"

#include <cerrno>
#include <cstdlib>
#include <iterator>

namespace kestrune::cli {
namespace {

struct CommandName {
    const char* name;
    Command command;
};

constexpr CommandName kCommands[] = {
    {"dsp", Command::Dsp},         {"mcu", Command::Mcu},
    {"module", Command::Module},   {"version", Command::Version},
    {"status", Command::Status},   {"standby", Command::Standby},
    {"set-clock", Command::SetClock}, {"list-ports", Command::ListPorts},
};

// The dialog's baud list, in its order.
constexpr uint32_t kBaudList[] = {4800, 9600, 19200, 38400};

bool Takes(Command command, const std::string& option) {
    const bool flashes = command == Command::Dsp || command == Command::Mcu ||
                         command == Command::Module;
    const bool modbus = command == Command::Standby || command == Command::SetClock;
    if (option == "--port") return command != Command::ListPorts;
    if (option == "--baud") return command == Command::Dsp || command == Command::Module || modbus;
    if (option == "--image") return flashes;
    if (option == "--slave") return modbus;
    if (option == "--passes") return command == Command::Status;
    return true;
}

std::optional<long> Number(const std::string& text, long low, long high) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high) return std::nullopt;
    return value;
}

}  // namespace

int BaudIndexOf(uint32_t baud) {
    for (std::size_t i = 0; i < std::size(kBaudList); ++i) {
        if (kBaudList[i] == baud) return static_cast<int>(i);
    }
    return -1;
}

std::string UsageText(bool full) {
    std::string text =
        "usage: kestrune-cli COMMAND [--port PORT] [--baud RATE] [--image FILE] [--slave N]\n"
        "                   [--passes N] [--yes] [--quiet] [--json]\n";
    if (!full) return text + "Try 'kestrune-cli --help' for more.\n";
    text +=
        "\n"
        "Programs the inverter's firmware and runs its service operations over a serial\n"
        "line, as the kestrune dialog does, from a terminal or a script.\n"
        "\n"
        "Commands:\n"
        "  dsp         program dsp.hex into the DSP: the dialog's image (lib/kestrune/ of\n"
        "              the installation, or beside the program), or --image\n"
        "  mcu         program mcu.hex into the MCU (the line runs at 9600 after the switch)\n"
        "  module      program a module image (--image is required)\n"
        "  version     open the port and close it again (the dialog's Read Version job)\n"
        "  status      poll the inverter's status (\"QPIGS\") and print every reply\n"
        "  standby     bring the inverter into standby and issue its command word (Modbus);\n"
        "              asks first\n"
        "  set-clock   set the inverter's clock to this computer's local time (Modbus)\n"
        "  list-ports  list the serial ports: device, state, USB adapter and by-id name\n"
        "\n"
        "Options:\n"
        "  --port PORT   COM1 to COM29 (the table in the README; SERIAL_COM_MAP overrides\n"
        "                it) or a device path: /dev/ttyUSB0, /dev/serial/by-id/..., a pty\n"
        "  --baud RATE   4800, 9600, 19200 or 38400: the programming rate of dsp and module\n"
        "                (default 19200); the line rate of standby and set-clock (default\n"
        "                2400)\n"
        "  --image FILE  the image to program instead of the fixed name beside the program\n"
        "  --slave N     Modbus slave address of standby and set-clock (1 to 247, default 1)\n"
        "  --passes N    status polls (default 1000)\n"
        "  --yes         answer yes to the questions the dialog would ask (without it they\n"
        "                are asked on the terminal, and refused when input is no terminal)\n"
        "  --quiet       print only errors and the result\n"
        "  --json        one JSON object per line (log, progress, result) instead of text\n"
        "  -h, --help    this text\n"
        "  --version     the program's version\n"
        "\n"
        "The job's log lines come oldest first, word for word as the dialog shows them; on a\n"
        "terminal one live line below them shows the progress. Ctrl-C ends the run at once\n"
        "and closes the port; the next run continues where the bootloader stopped.\n"
        "\n"
        "Exit status: 0 the run finished; 1 it failed (connect fail, write fail, verify\n"
        "fail, image missing or refused); 2 usage error, or the port cannot be opened;\n"
        "130 interrupted (Ctrl-C or SIGTERM).\n"
        "\n"
        "Environment: SERIAL_COM_MAP=\"COM1=/dev/pts/7,...\" maps COM names to devices;\n"
        "SERIAL_TRACE=1 writes every command and reply to standard error.\n";
    return text;
}

Parsed ParseOptions(int argc, const char* const* argv) {
    Parsed parsed;
    Options& options = parsed.options;
    auto fail = [&](std::string error) {
        parsed.kind = Parsed::Kind::UsageError;
        parsed.error = std::move(error);
        return parsed;
    };
    bool haveCommand = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            parsed.kind = Parsed::Kind::Help;
            return parsed;
        }
        if (arg == "--version") {
            parsed.kind = Parsed::Kind::Version;
            return parsed;
        }
    }
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::optional<std::string> value;
        if (arg.rfind("--", 0) == 0) {
            const std::size_t equals = arg.find('=');
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
                arg.resize(equals);
            }
        }
        auto takeValue = [&]() -> std::optional<std::string> {
            if (value) return value;
            if (i + 1 < argc) return std::string(argv[++i]);
            return std::nullopt;
        };
        if (arg == "--yes" || arg == "--quiet" || arg == "--json") {
            if (value) return fail("option " + arg + " takes no value");
            (arg == "--yes" ? options.yes : arg == "--quiet" ? options.quiet : options.json) = true;
            continue;
        }
        if (arg == "--port" || arg == "--baud" || arg == "--image" || arg == "--slave" ||
            arg == "--passes") {
            const std::optional<std::string> given = takeValue();
            if (!given || given->empty()) return fail("option " + arg + " needs a value");
            if (arg == "--port") {
                options.port = *given;
            } else if (arg == "--image") {
                options.image = *given;
            } else if (arg == "--baud") {
                const auto baud = Number(*given, 1, 1000000);
                if (!baud || BaudIndexOf(static_cast<uint32_t>(*baud)) < 0) {
                    return fail("--baud " + *given + ": the rate must be 4800, 9600, 19200 or 38400");
                }
                options.baud = static_cast<uint32_t>(*baud);
            } else if (arg == "--slave") {
                const auto slave = Number(*given, 1, 247);
                if (!slave) return fail("--slave " + *given + ": the address must be 1 to 247");
                options.slave = static_cast<uint8_t>(*slave);
            } else {
                const auto passes = Number(*given, 1, 1000000);
                if (!passes) return fail("--passes " + *given + ": must be 1 to 1000000");
                options.passes = static_cast<int>(*passes);
            }
            continue;
        }
        if (arg.rfind("-", 0) == 0 && arg.size() > 1) return fail("unknown option " + arg);
        if (haveCommand) return fail("unexpected argument " + arg);
        bool known = false;
        for (const CommandName& command : kCommands) {
            if (arg == command.name) {
                options.command = command.command;
                options.commandName = command.name;
                known = true;
            }
        }
        if (!known) return fail("unknown command " + arg);
        haveCommand = true;
    }
    if (!haveCommand) return fail("no command given");

    // Options that the command does not use are a mistake worth naming, not a silence.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        arg = arg.substr(0, arg.find('='));
        if (arg.rfind("--", 0) == 0 && !Takes(options.command, arg)) {
            return fail("option " + arg + " does not apply to " + options.commandName);
        }
    }
    if (options.command != Command::ListPorts && options.port.empty()) {
        return fail("--port is required for " + options.commandName);
    }
    if (options.command == Command::Module && options.image.empty()) {
        return fail("--image is required for module (a module image has no fixed name)");
    }
    return parsed;
}

}  // namespace kestrune::cli
