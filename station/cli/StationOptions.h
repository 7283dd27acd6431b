// The command line of kestrune-station-cli (and of kestrune-station, the window).
#pragma once

#include <string>

#include "station/StationConfig.h"

namespace station::cli {

struct Options {
    StationConfig config;
    bool yes = false;
    bool json = false;
};

struct Parsed {
    enum class Kind { Run, Help, Version, UsageError } kind = Kind::Run;
    Options options;
    std::string error;  // for UsageError: names the bad argument
};

Parsed ParseOptions(int argc, const char* const* argv);

// The short usage and, with full, every job, option, the environment and the exit statuses.
std::string UsageText(bool full);

// What the help of both station front ends says alike (the window takes these options
// too): the jobs with their images, and the option lines from --port to --yes (with --json
// for the console), -h and --version left to each front end.
enum class FrontEnd { Console, Window };
std::string JobsHelp();
std::string OptionsHelp(FrontEnd front);

}  // namespace station::cli
