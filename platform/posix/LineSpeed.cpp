/*
 * Converts between baud rates and termios codes through one table, so the two directions cannot
 * disagree. Only exact matches count: 9600 gives B9600, 9601 gives nothing.
 */
#include "platform/posix/LineSpeed.h"

#include <array>

namespace platform {
namespace {

struct LineSpeed {
    uint32_t baud;
    speed_t code;
};

constexpr std::array<LineSpeed, 11> kLineSpeeds{{
    {300, B300},
    {600, B600},
    {1200, B1200},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
}};

}  // namespace

std::optional<speed_t> TermiosSpeed(uint32_t baud) {
    for (const LineSpeed& entry : kLineSpeeds) {
        if (entry.baud == baud) return entry.code;
    }
    return std::nullopt;
}

uint32_t BaudOfTermiosSpeed(speed_t speed) {
    for (const LineSpeed& entry : kLineSpeeds) {
        if (entry.code == speed) return entry.baud;
    }
    // B0, the hang-up code, has no entry and so ends here too.
    return 0;
}

}  // namespace platform
