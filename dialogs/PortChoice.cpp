/*
 * Appends the usable ports of one discovery to a combo box, behind whatever it already holds, and
 * puts the discovery's hint on top of the log.
 */
#include "dialogs/PortChoice.h"

#include <QComboBox>
#include <QListWidget>

namespace dialogs {

void FillPortList(QComboBox& portList, QListWidget& log, const platform::PortDiscovery& found) {
    for (const platform::PortInfo& port : found.usable) {
        portList.addItem(QString::fromStdString(port.comName));
        portList.setItemData(portList.count() - 1,
                             QString::fromStdString(platform::IdentityText(port)),
                             Qt::ToolTipRole);
    }
    // Index -1 leaves the box without a selection.
    portList.setCurrentIndex(portList.count() > 0 ? 0 : -1);
    if (!found.emptyListHint.empty()) {
        log.insertItem(0, QString::fromStdString(found.emptyListHint));
    }
}

}  // namespace dialogs
