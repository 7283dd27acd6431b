// The command line of vexa-upgrader-cli: its table for the console kit's parser, and the
// options a run reads from what the parser found.
#pragma once

#include <string>

#include "console/CommandLine.h"
#include "console/PortChoice.h"

namespace upgrader::cli {

enum class Command { Dsp, Mcu, ListPorts, Check };

struct Options {
    Command command = Command::Dsp;
    std::string commandName;
    Command checked = Command::Dsp;  // check: the command whose image is checked
    std::string port;
    std::string image, imageNew, imageOld;
    std::string protocol;
    std::string log;  // mcu: "numbered" or "legacy"; empty: detect it
    bool yes = false, quiet = false, json = false;
};

// vexa-upgrader-cli's commands and options.
const console::ProgramSpec& Program();

// A command line that ParseCommandLine took for a run.
Options ReadOptions(const console::CommandLine& line);

}  // namespace upgrader::cli
