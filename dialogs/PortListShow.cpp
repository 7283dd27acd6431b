/*
 * Shows one discovery's result in two places: the usable ports go into the combo box, and the
 * messages, where there are any, to the top of the log.
 */
#include "dialogs/PortListShow.h"

#include <QComboBox>
#include <QListWidget>
#include <QString>

namespace dialogs {

void ShowDiscoveredPorts(const platform::PortDiscovery& found, QComboBox& portList,
                         QListWidget& logList) {
    for (const platform::PortInfo& port : found.usable) {
        portList.addItem(QString::fromStdString(port.comName));
        portList.setItemData(portList.count() - 1,
                             QString::fromStdString(platform::IdentityText(port)), Qt::ToolTipRole);
    }
    portList.setCurrentIndex(portList.count() > 0 ? 0 : -1);
    if (!found.emptyListHint.empty()) {
        logList.insertItem(0, QString::fromStdString(found.emptyListHint));
    }
    // Inserted at row 0 after the hint, so with both present this error stands above it.
    if (!found.comMapError.empty()) {
        logList.insertItem(0, QString::fromStdString(found.comMapError));
    }
}

}  // namespace dialogs
