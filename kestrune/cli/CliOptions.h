// The command line of kestrune-cli: its table for the console kit's parser, and the
// options a run reads from what the parser found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "console/CommandLine.h"
#include "console/PortChoice.h"

namespace kestrune::cli {

enum class Command { Dsp, Mcu, Module, Version, Status, Standby, SetClock, ListPorts, Check };

struct Options {
    Command command = Command::Dsp;
    std::string commandName;
    // check: the command whose image is checked (Dsp, Mcu or Module).
    Command checked = Command::Dsp;
    std::string port;
    std::optional<uint32_t> baud;
    std::string image;
    std::string log;
    uint8_t slave = 1;
    int passes = 1000;
    bool yes = false;
    bool quiet = false;
    bool json = false;
    bool raw = false;  // status: each reply as it came
};

// kestrune-cli's commands and options.
const console::ProgramSpec& Program();

// A command line that ParseCommandLine took for a run.
Options ReadOptions(const console::CommandLine& line);

// The baud list's index (0 to 3) of a rate, or -1.
int BaudIndexOf(uint32_t baud);

}  // namespace kestrune::cli
