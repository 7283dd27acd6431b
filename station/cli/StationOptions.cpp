#include "station/cli/StationOptions.h"

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <optional>

namespace station::cli {
namespace {

enum class Id { Port, Image, ImageNew, ImageOld, Baud, Watch, Records, Station, Yes, Json };

// Which jobs take an option.
enum Jobs : unsigned {
    kInverterDsp = 1u << 0,
    kInverterMcu = 1u << 1,
    kInverterModule = 1u << 2,
    kUnitDsp = 1u << 3,
    kUnitMcu = 1u << 4,
    kAllJobs = 0x1F,
};

struct Option {
    const char* name;
    bool takesValue;
    Id id;
    unsigned jobs;
};

constexpr Option kOptions[] = {
    {"--port", true, Id::Port, kAllJobs},
    {"--image", true, Id::Image, kInverterDsp | kInverterMcu | kInverterModule | kUnitDsp},
    {"--image-new", true, Id::ImageNew, kUnitMcu},
    {"--image-old", true, Id::ImageOld, kUnitMcu},
    {"--baud", true, Id::Baud, kInverterDsp | kInverterModule},
    {"--watch", false, Id::Watch, kAllJobs},
    {"--records", true, Id::Records, kAllJobs},
    {"--station", true, Id::Station, kAllJobs},
    {"--yes", false, Id::Yes, kAllJobs},
    {"--json", false, Id::Json, kAllJobs},
};

unsigned BitOf(JobName job) {
    return 1u << static_cast<unsigned>(job);
}

std::optional<uint32_t> Rate(const std::string& text) {
    constexpr uint32_t kRates[] = {4800, 9600, 19200, 38400};
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || errno != 0 || *end != '\0') return std::nullopt;
    for (uint32_t rate : kRates) {
        if (value == static_cast<long>(rate)) return rate;
    }
    return std::nullopt;
}

}  // namespace

std::string JobsHelp() {
    return "Jobs:\n"
           "  inverter-dsp     program dsp.hex into the inverter's DSP (kestrune)\n"
           "  inverter-mcu     program mcu.hex into the inverter's MCU (kestrune)\n"
           "  inverter-module  program a module image (kestrune; --image is required)\n"
           "  unit-dsp         program dsp.hex into the main unit's DSP (vexa-upgrader)\n"
           "  unit-mcu         detect the main unit's MCU protocol and program mcu_new.mot or\n"
           "                   mcu_old.mot (vexa-upgrader)\n"
           "\n"
           "The images are the dialogs' (lib/kestrune/ or lib/vexa-upgrader/ of the\n"
           "installation, or beside the program) unless an option names other files. One job\n"
           "and one image for all lanes.\n";
}

std::string OptionsHelp(FrontEnd front) {
    const bool console = front == FrontEnd::Console;
    std::string text =
        "  --port PORT       a lane: a COM name (COM0 to COM29 for the inverter's jobs, COM0\n"
        "                    to COM19 for the unit's; SERIAL_COM_MAP overrides the table), a\n"
        "                    device path (/dev/ttyUSB0, /dev/serial/by-id/...), or a glob\n"
        "                    over device paths in one folder ('/dev/serial/by-id/usb-*'),\n"
        "                    each match a lane; once per lane or glob\n"
        "  --image FILE      the image for every lane instead of the dialog's (not unit-mcu)\n"
        "  --image-new FILE  unit-mcu: the numbered protocol's image instead of mcu_new.mot\n"
        "  --image-old FILE  unit-mcu: the legacy protocol's image instead of mcu_old.mot\n"
        "  --baud RATE       inverter-dsp, inverter-module: 4800, 9600, 19200 or 38400, the\n"
        "                    programming rate (default 19200)\n"
        "  --watch           keep going: a lane starts whenever its board comes (see below),\n";
    text += console ? "                    and a glob's new matches become new lanes; Ctrl-C ends\n"
                    : "                    and a glob's new matches become new lanes; closing the\n"
                      "                    window ends\n";
    text +=
        "  --records FILE    append one JSON line per board run, on the disk before the\n"
        "                    lane shows its verdict\n"
        "  --station NAME    the station's name in each record (default: the host name)\n"
        "  --yes             answer yes to the question the dialog asks before a run (\"are\n";
    text += console ? "                    you sure?\"); without it the question is asked once, on the\n"
                      "                    terminal, and refused when input is no terminal\n"
                      "  --json            one JSON object per event (lane, log, progress, result), each\n"
                      "                    with its lane, instead of text\n"
                    : "                    you sure?\"); without it the question is asked once, in a\n"
                      "                    Yes/No box, as the station starts\n";
    return text;
}

std::string UsageText(bool full) {
    std::string text =
        "usage: kestrune-station-cli JOB --port PORT [--port PORT ...] [--image FILE]\n"
        "                            [--baud RATE] [--watch] [--records FILE] [--station NAME]\n"
        "                            [--yes] [--json]\n";
    if (!full) return text + "Try 'kestrune-station-cli --help' for more.\n";
    text +=
        "\n"
        "Flashes many boards at once from one PC: each port is a lane, and the lanes run at\n"
        "the same time, each with the very job that kestrune-cli and vexa-upgrader-cli run.\n"
        "\n";
    text += JobsHelp();
    text += "\nOptions:\n";
    text += OptionsHelp(FrontEnd::Console);
    text +=
        "  -h, --help        this text\n"
        "  --version         the program's version\n"
        "\n"
        "Without --watch every lane runs once, at once, and a summary follows (lane, port,\n"
        "adapter serial, outcome, time). With --watch a lane starts when its port path\n"
        "appears (an adapter plugged in, udev's by-id link coming up); for the unit's jobs\n"
        "when the unit announces itself (\"YSJ\" at 9600 baud) on a port that stays; or when\n"
        "the operator types its number and Enter (\"all\" starts every lane). A path that is\n"
        "there at the start waits for one of these; after a run a lane waits for its path to\n"
        "vanish and come back.\n"
        "\n"
        "On a terminal a table shows one row per lane (number, port, adapter serial, state,\n"
        "bar, percent, elapsed, remaining, last result); into a file or a pipe one plain line\n"
        "per lane event goes out. Ctrl-C, SIGTERM and SIGHUP stop every lane as Exit does:\n"
        "nothing more is sent, the port is closed with its settings restored, the next run\n"
        "resumes where the bootloader stopped, and every ended run's record is on the disk.\n"
        "A records file that cannot be written stops every lane from starting a new board.\n"
        "\n"
        "Environment:\n"
        "  SERIAL_COM_MAP  \"COM1=/dev/pts/7,COM2=/dev/ttyAMA0\" maps COM names to devices\n"
        "  SERIAL_TRACE    1: every command and reply, with a millisecond stamp, to standard\n"
        "                  error\n"
        "\n"
        "Exit status: 0 every lane finished; 1 a lane did not (or its record could not be\n"
        "written); 2 usage error, or the station cannot begin (a port, the records file);\n"
        "130 stopped (Ctrl-C, SIGTERM or SIGHUP).\n";
    return text;
}

Parsed ParseOptions(int argc, const char* const* argv) {
    Parsed parsed;
    Options& options = parsed.options;
    StationConfig& config = options.config;
    auto fail = [&](std::string error) {
        parsed.kind = Parsed::Kind::UsageError;
        parsed.error = std::move(error);
        return parsed;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            parsed.kind = Parsed::Kind::Help;
            return parsed;
        }
        if (arg == "--version") {
            parsed.kind = Parsed::Kind::Version;
            return parsed;
        }
    }
    std::optional<JobName> job;
    std::vector<const Option*> given;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::optional<std::string> value;
        if (arg.rfind("--", 0) == 0) {
            if (const std::size_t equals = arg.find('='); equals != std::string::npos) {
                value = arg.substr(equals + 1);
                arg.resize(equals);
            }
        }
        const Option* option = nullptr;
        for (const Option& known : kOptions) {
            if (arg == known.name) option = &known;
        }
        if (option == nullptr) {
            if (arg.size() > 1 && arg[0] == '-') return fail("unknown option " + arg);
            if (job) return fail("unexpected argument " + arg);
            job = JobNamed(arg);
            if (!job) return fail("unknown job " + arg);
            config.job = *job;
            continue;
        }
        given.push_back(option);
        if (!option->takesValue) {
            if (value) return fail("option " + arg + " takes no value");
        } else {
            if (!value && i + 1 < argc) value = argv[++i];
            if (!value || value->empty()) return fail("option " + arg + " needs a value");
        }
        switch (option->id) {
            case Id::Port: config.ports.push_back(*value); break;
            case Id::Image: config.image = *value; break;
            case Id::ImageNew: config.imageNew = *value; break;
            case Id::ImageOld: config.imageOld = *value; break;
            case Id::Baud:
                config.baud = Rate(*value);
                if (!config.baud) return fail("--baud " + *value + ": the rate must be 4800, 9600, 19200 or 38400");
                break;
            case Id::Watch: config.watch = true; break;
            case Id::Records: config.recordsPath = *value; break;
            case Id::Station: config.stationName = *value; break;
            case Id::Yes: options.yes = true; break;
            case Id::Json: options.json = true; break;
        }
    }
    if (!job) return fail("no job given");
    // An option the job does not use is a mistake worth naming, not a silence.
    for (const Option* option : given) {
        if ((option->jobs & BitOf(*job)) == 0) {
            return fail(std::string("option ") + option->name + " does not apply to " + NameOf(*job));
        }
    }
    if (config.ports.empty()) return fail("--port is required (once per lane)");
    if (*job == JobName::InverterModule && config.image.empty()) {
        return fail("--image is required for inverter-module (a module image has no fixed name)");
    }
    return parsed;
}

}  // namespace station::cli
