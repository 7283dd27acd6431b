/*
 * Resolves the text given to --port into a device and probes it, keeping apart text that names no
 * port (nothing returned) and a port that cannot be had (a choice with its refusal filled in).
 */
#include "console/PortChoice.h"

#include "platform/ComMap.h"

namespace console {

std::string ComRangeText(int comCount) {
    return "COM0 to COM" + std::to_string(comCount - 1);
}

std::optional<PortChoice> ChoosePort(const std::string& given, int comCount) {
    PortChoice choice;
    choice.given = given;
    // Only a leading slash makes a path; "ttyUSB0" goes through the COM name parser.
    choice.isPath = !given.empty() && given.front() == '/';
    if (choice.isPath) {
        choice.device = given;
    } else {
        const std::optional<int> number = platform::ParseComName(given);
        // With comCount 30, COM29 is the last number accepted. Paths skip this range check.
        if (!number || *number >= comCount) return std::nullopt;
        choice.device = platform::ComDevicePath(*number);
    }
    if (choice.device.empty()) {
        // COM0 has no device in the table, and SERIAL_COM_MAP may take one away: the name
        // is right, the port is not there.
        choice.info.comName = given;
        choice.info.access = platform::PortAccess::Missing;
        choice.refusal = "no device (SERIAL_COM_MAP can give it one)";
        return choice;
    }
    choice.info = platform::DescribePort(choice.isPath ? std::string() : given, choice.device);
    if (choice.info.access != platform::PortAccess::Available) {
        choice.refusal = platform::AccessText(choice.info);
    }
    return choice;
}

std::string PortUsageError(const std::string& given, int comCount) {
    return "--port " + given + ": not a COM name (" + ComRangeText(comCount) +
           ") or a device path";
}

}  // namespace console
