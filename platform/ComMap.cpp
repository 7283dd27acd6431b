#include "platform/ComMap.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <optional>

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

struct Reading {
    Table table;
    std::string error;  // the first bad entry and what is wrong with it; empty: none
};

// What is wrong with one entry of SERIAL_COM_MAP; nothing when it is good. A nearly right
// entry is not guessed at: the port it names gets no device, so that no other device
// stands in for it (COM1 would otherwise still open /dev/ttyS0).
std::optional<std::string> EntryError(const std::string& entry, std::optional<int>& number,
                                      std::string& device) {
    const std::size_t equals = entry.find('=');
    const std::string name = Trim(entry.substr(0, equals));
    number = ParseComName(name);
    if (equals == std::string::npos) {
        // "COM1/dev/pts/7": the name is the COM name the entry begins with, if any.
        std::size_t digits = 3;
        while (digits < entry.size() && digits < 5 &&
               std::isdigit(static_cast<unsigned char>(entry[digits]))) {
            ++digits;
        }
        number = ParseComName(entry.substr(0, digits));
        return std::string("no \"=\" (") + ComMapEntryForm() + ")";
    }
    device = Trim(entry.substr(equals + 1));
    if (!number) {
        return (name.empty() ? std::string("no COM name") : name + " is not a COM name") +
               " (COM0 to COM" + std::to_string(kComPortCount - 1) + ")";
    }
    if (!device.empty() && !IsDevicePath(device)) {
        return device + " is not a device path (" + DevicePathForm() + ")";
    }
    return std::nullopt;
}

// Applies SERIAL_COM_MAP to the fixed table. An entry with an empty device ("COM3=")
// takes the port away.
Reading BuildTable(const std::string& overrides) {
    Reading reading{FixedTable(), {}};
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
        std::optional<int> number;
        std::string device;
        // A later entry overrides an earlier one: "COM0=,...,COM3=/dev/pts/7" takes every
        // port away and gives one back.
        const std::optional<std::string> wrong = EntryError(entry, number, device);
        if (wrong) {
            if (number) reading.table[*number].clear();
            if (reading.error.empty()) {
                reading.error = "SERIAL_COM_MAP entry \"" + entry + "\": " + *wrong;
            }
            continue;
        }
        reading.table[*number] = device;
    }
    return reading;
}

// The reading of the current SERIAL_COM_MAP; parsed again only when the variable changes.
Reading CurrentReading() {
    static std::mutex mutex;
    static std::optional<std::string> lastValue;
    static Reading reading;
    std::lock_guard lock(mutex);
    const char* raw = std::getenv("SERIAL_COM_MAP");
    const std::string value = raw != nullptr ? raw : "";
    if (!lastValue || *lastValue != value) {
        reading = BuildTable(value);
        lastValue = value;
    }
    return reading;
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
    return CurrentReading().table[static_cast<std::size_t>(number)];
}

std::string ComMapError() {
    return CurrentReading().error;
}

bool ProbeComPort(int number) {
    return ProbePort(ComDevicePath(number)) == PortAccess::Available;
}


}  // namespace platform
