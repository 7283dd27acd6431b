// The port a console front end is told to use (--port): a COM name within the program's
// own range, through the table and SERIAL_COM_MAP, or a device path. Each program knows
// its range: kestrune's ports are COM0 to COM29, the upgrader's COM0 to COM19.
#pragma once

#include <optional>
#include <string>

#include "platform/PortList.h"

namespace console {

// "COM0 to COM<comCount - 1>", as the help and the usage errors name the range.
std::string ComRangeText(int comCount);

struct PortChoice {
    std::string given;
    std::string device;  // empty: a COM name of the range that the table gives no device
    bool isPath = false;
    platform::PortInfo info;  // what the probe found, and who the adapter is
    // Why the run cannot have the port ("in use by another program", "no such device",
    // ...); empty when it is available.
    std::string refusal;
};

// Nothing when given is neither a COM name of COM0..COM<comCount - 1> nor a device path:
// a usage error, which PortUsageError words.
std::optional<PortChoice> ChoosePort(const std::string& given, int comCount);
std::string PortUsageError(const std::string& given, int comCount);

}  // namespace console
