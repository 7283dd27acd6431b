#include "platform/ComMap.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/Diagnostics.h"
#include "platform/PortList.h"
#include "platform/SystemNames.h"

namespace platform {
namespace {

using Table = std::array<std::string, kComPortCount>;

Table FixedTable() {
    Table table;
    for (int n = 0; n < kComPortCount; ++n) table[static_cast<std::size_t>(n)] = FixedComDevice(n);
    return table;
}

std::string Trim(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// Applies SERIAL_COM_MAP to the fixed table. An entry with an empty device ("COM3=")
// takes the port away.
Table BuildTable(const std::string& overrides) {
    Table table = FixedTable();
    std::size_t start = 0;
    while (start <= overrides.size()) {
        std::size_t comma = overrides.find(',', start);
        if (comma == std::string::npos) {
            comma = overrides.size();
        }
        const std::string entry = Trim(overrides.substr(start, comma - start));
        start = comma + 1;
        if (entry.empty()) {
            continue;
        }
        const std::size_t equals = entry.find('=');
        std::optional<int> number;
        std::string device;
        if (equals != std::string::npos) {
            number = ParseComName(Trim(entry.substr(0, equals)));
            device = Trim(entry.substr(equals + 1));
        }
        if (!number || (!device.empty() && !IsDevicePath(device))) {
            DebugOutput("SERIAL_COM_MAP: ignored \"" + entry + "\" (expected " + ComMapEntryForm() +
                        ")");
            continue;
        }
        table[*number] = device;
    }
    return table;
}

// The table for the current SERIAL_COM_MAP; parsed again only when the variable changes,
// so a malformed entry is reported once and not once per probe.
Table CurrentTable() {
    static std::mutex mutex;
    static std::optional<std::string> lastValue;
    static Table table;
    std::lock_guard lock(mutex);
    const char* raw = std::getenv("SERIAL_COM_MAP");
    const std::string value = raw != nullptr ? raw : "";
    if (!lastValue || *lastValue != value) {
        table = BuildTable(value);
        lastValue = value;
    }
    return table;
}

}  // namespace

std::optional<int> ParseComName(const std::string& name) {
    if (name.size() < 4 || name.size() > 5) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) {
            return std::nullopt;
        }
    }
    int number = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) {
            return std::nullopt;
        }
        number = number * 10 + (name[i] - '0');
    }
    if (number >= kComPortCount) {
        return std::nullopt;
    }
    return number;
}

std::string ComDevicePath(const std::string& comName) {
    const std::optional<int> number = ParseComName(Trim(comName));
    if (!number) {
        return {};
    }
    return ComDevicePath(*number);
}

std::string ComDevicePath(int number) {
    if (number < 0 || number >= kComPortCount) {
        return {};
    }
    return CurrentTable()[static_cast<std::size_t>(number)];
}

bool ProbeComPort(int number) {
    return ProbePort(ComDevicePath(number)) == PortAccess::Available;
}


}  // namespace platform
