// The command line of kestrune-station-cli.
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

}  // namespace station::cli
