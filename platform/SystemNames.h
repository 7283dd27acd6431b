// Inside the platform layer: how this system names its serial devices.
#pragma once

#include <string>

namespace platform {

// The device behind COM<number> in the fixed table; empty for none.
std::string FixedComDevice(int number);
// A name that is a device path of this system, given as is rather than by its COM name.
bool IsDevicePath(const std::string& name);
// What SERIAL_COM_MAP's entries look like here, for the note on an entry it ignores.
const char* ComMapEntryForm();
// What a device path looks like here, for the note on an entry that gives another kind.
const char* DevicePathForm();

}  // namespace platform
