// Port discovery, opening with the inverter's baud switch, and closing.
#pragma once

#include <string>
#include <vector>

#include "kestrune/serial/Flasher.h"

namespace kestrune {

// "COM<n>" for each port number 0..29 whose device exists and opens, ascending. The
// dialog puts them into portList and selects the first.
std::vector<std::string> DiscoverPorts();

void OpenPort(Flasher& flasher, bool negotiate);
void ClosePort(Flasher& flasher);

}  // namespace kestrune
