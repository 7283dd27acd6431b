// The dialogs' port list: the usable ports in order, each with who it is as its tooltip,
// the first chosen; and, when the list stays empty because ports were refused for want of
// permission, the cure as the log's first line instead of a bare "no serial interface".
#pragma once

#include "platform/PortList.h"

class QComboBox;
class QListWidget;

namespace dialogs {

void FillPortList(QComboBox& portList, QListWidget& log, const platform::PortDiscovery& found);

}  // namespace dialogs
