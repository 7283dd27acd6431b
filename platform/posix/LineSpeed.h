// The kernel's line-speed codes and the baud rates they stand for, in one table for the
// serial kit and the simulator alike.
#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>

namespace platform {

// The termios code of a baud rate; nothing for a rate the kit does not offer.
std::optional<speed_t> TermiosSpeed(uint32_t baud);
// The baud rate of a termios code; 0 for a code not in the table.
uint32_t BaudOfTermiosSpeed(speed_t speed);

}  // namespace platform
