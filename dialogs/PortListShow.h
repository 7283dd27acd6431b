// What a dialog shows of its port discovery: the usable ports in the list, each with the
// adapter's identity as its tooltip, the first one selected; and, when the list is empty
// because a port was refused for want of permission, one log line naming the cure, so
// that the technician is not left with a bare "no serial interface" later.
#pragma once

#include "platform/PortList.h"

class QComboBox;
class QListWidget;

namespace dialogs {

void ShowDiscoveredPorts(const platform::PortDiscovery& found, QComboBox& portList,
                         QListWidget& logList);

}  // namespace dialogs
