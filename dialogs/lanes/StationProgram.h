// kestrune-station's start in a window: Qt and its desktop, the box for a start without a
// command, the window begun and run, the status it ends with. Free of Qt in its interface:
// the program hands over its command line's reading and its board as plain callbacks.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "dialogs/lanes/LaneBoard.h"

namespace dialogs::lanes {

// What the command line left for the window: a board and whether --yes answered the
// question; or no board and the status the program ends with (a bad line, ...).
struct StationStart {
    std::unique_ptr<LaneBoard> board;
    bool yes = false;
    int status = 0;
};

struct StationProgram {
    const char* name = "";             // "kestrune-station"
    const char* consoleFrontEnd = "";  // named when there is no desktop
    const char* howToStart = "";       // the box's text when started without a command
    int usageStatus = 0;               // the status after a start without a command
    // One line to standard error, in the program's voice.
    std::function<void(const std::string&)> printError;
    // Reads the command line that Qt has left (its own options taken out).
    std::function<StationStart(int argc, char** argv)> read;
};

// The program's main() once --help and --version have been answered: ends with the
// window's status, or with dialogs::kNoDesktopStatus without a desktop.
int RunStationProgram(int argc, char** argv, const StationProgram& program);

}  // namespace dialogs::lanes
