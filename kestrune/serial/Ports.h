// Port discovery, opening with the inverter's baud switch, and closing.
#pragma once

#include <string>
#include <vector>

#include "kestrune/job/Flasher.h"
#include "platform/PortList.h"

namespace kestrune {

// What the opening of a port tells the user when it fails.
inline constexpr const char* kCannotOpen = "Cannot open serial port";
inline constexpr const char* kSetupFail = " Setup serial port  fail!";

// "COM<n>" for each port number 0..29 whose device exists and opens, ascending. The
// dialog puts them into portList and selects the first. details (if given) receives what
// the discovery found about each port: the identity for the tooltips, the refused ports
// and the hint for an empty list. The cure for a port refused for want of permission goes
// to the diagnostic output.
std::vector<std::string> DiscoverPorts(platform::PortDiscovery* details = nullptr);

void OpenPort(Flasher& flasher, bool negotiate);
void ClosePort(Flasher& flasher);

}  // namespace kestrune
