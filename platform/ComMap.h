// The names the technician sees ("COM3") and the devices behind them.
//
// Fixed table on Linux (documented in the README):
//   COM1-COM4   /dev/ttyS0-3        built-in UARTs
//   COM5-COM14  /dev/ttyUSB0-9      USB serial adapters
//   COM15-COM19 /dev/ttyACM0-4      USB CDC adapters
//   COM20-COM29 /dev/ttyUSB10-19    more USB serial adapters
// On Windows COM<n> is the system's own \\.\COM<n>. COM0 maps to nothing.
// SERIAL_COM_MAP="COM1=/dev/pts/7,COM2=/dev/ttyAMA0" overrides entries (and may give COM0 a
// device). A bad entry gives its port no device, and ComMapError says which entry it is.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

inline constexpr int kComPortCount = 30;  // COM0 to COM29 are probed

// The number of "COM<n>" (case-insensitive, n below kComPortCount); nothing for any other
// text.
std::optional<int> ParseComName(const std::string& name);

// Device path for "COM<n>" (case-insensitive); empty when the name maps to nothing.
std::string ComDevicePath(const std::string& comName);
// Device path for port number n (0..29).
std::string ComDevicePath(int number);

// The first bad entry of SERIAL_COM_MAP and what is wrong with it, as one line
// ("SERIAL_COM_MAP entry \"COM1=pts/7\": pts/7 is not a device path (/dev/...)");
// empty when the variable is good or not set. A front end refuses to run on a bad map.
std::string ComMapError();

// True when the device of port number n exists and can be opened exclusively right now.
bool ProbeComPort(int number);

}  // namespace platform
