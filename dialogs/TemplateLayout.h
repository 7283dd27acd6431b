// A dialog template: its controls in template order (which is also the tab order), each
// with its id, kind, text and place in dialog units, and the widgets made from them.
#pragma once

#include <QString>
#include <functional>
#include <map>
#include <vector>

#include "dialogs/ControlTemplate.h"

class QWidget;

namespace dialogs {

// Makes the widgets of the template on dialog, at the places that dialog's font gives.
// Push buttons send their id to onCommand. Widgets are named "ctl<id>", or "static<index>"
// for those without an id. Returns the widgets by id.
std::map<int, QWidget*> CreateTemplateControls(QWidget& dialog,
                                               std::vector<TemplateControl>& controls,
                                               const std::function<void(int)>& onCommand);

// Shows text in a read-only edit, keeping the edit as it is when the text is already there.
void SetEditText(QWidget* edit, const QString& text);

}  // namespace dialogs
