// The command line of kestrune-station-cli, as a table of the console kit.
#pragma once

#include "console/CommandLine.h"
#include "station/StationConfig.h"

namespace station::cli {

// The jobs are the commands.
const console::ProgramSpec& Program();

struct Options {
    StationConfig config;
    bool yes = false;
    bool json = false;
};

// The options of a command line that ParseCommandLine took for a run.
Options ReadOptions(const console::CommandLine& line);

}  // namespace station::cli
