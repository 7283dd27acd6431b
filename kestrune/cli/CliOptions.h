// The command line of kestrune-cli.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestrune::cli {

enum class Command { Dsp, Mcu, Module, Version, Status, Standby, SetClock, ListPorts };

struct Options {
    Command command = Command::Dsp;
    std::string commandName;
    std::string port;
    std::optional<uint32_t> baud;
    std::string image;
    uint8_t slave = 1;
    int passes = 1000;
    bool yes = false;
    bool quiet = false;
    bool json = false;
};

// What the command line asks for.
struct Parsed {
    enum class Kind { Run, Help, Version, UsageError } kind = Kind::Run;
    Options options;
    std::string error;  // for UsageError: names the bad argument
};

Parsed ParseOptions(int argc, const char* const* argv);

// "usage: kestrune-cli COMMAND [OPTIONS]" and, with full, every command and option.
std::string UsageText(bool full);

// The baud list's index (0 to 3) of a rate, or -1.
int BaudIndexOf(uint32_t baud);

}  // namespace kestrune::cli
