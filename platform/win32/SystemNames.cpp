#include "platform/SystemNames.h"

namespace platform {

// The system's own COM names, in the device namespace so that COM10 and above open too.
std::string FixedComDevice(int number) {
    if (number < 1) return {};
    return "\\\\.\\COM" + std::to_string(number);
}

bool IsDevicePath(const std::string& name) {
    return name.rfind("\\\\.\\", 0) == 0;
}

const char* ComMapEntryForm() {
    return "COM<n>=\\\\.\\<device>";
}

const char* DevicePathForm() {
    return "\\\\.\\...";
}

}  // namespace platform
