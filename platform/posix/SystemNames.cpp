#include "platform/SystemNames.h"

namespace platform {

// The fixed table of the README: built-in UARTs, then USB serial and CDC adapters.
std::string FixedComDevice(int number) {
    if (number >= 1 && number <= 4) return "/dev/ttyS" + std::to_string(number - 1);
    if (number >= 5 && number <= 14) return "/dev/ttyUSB" + std::to_string(number - 5);
    if (number >= 15 && number <= 19) return "/dev/ttyACM" + std::to_string(number - 15);
    if (number >= 20 && number <= 29) return "/dev/ttyUSB" + std::to_string(number - 10);
    return {};
}

bool IsDevicePath(const std::string& name) {
    return !name.empty() && name.front() == '/';
}

const char* ComMapEntryForm() {
    return "COM<n>=/dev/<device>";
}

const char* DevicePathForm() {
    return "/dev/...";
}

}  // namespace platform
