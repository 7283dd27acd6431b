// A dialog template: its controls in template order (which is also the tab order), each
// with its id, kind, text and place in dialog units, and the widgets made from them.
#pragma once

#include <QString>
#include <functional>
#include <map>
#include <vector>

class QWidget;

namespace dialogs {

// The id of group boxes, labels and pictures: controls that send no command.
inline constexpr int kNoControlId = -1;

enum class ControlKind { ComboBox, PushButton, GroupBox, ProgressBar, StaticText, ListBox, Edit, Picture };

// One control as the template describes it, with the widget made from it.
struct TemplateControl {
    int id = kNoControlId;
    ControlKind kind = ControlKind::StaticText;
    const char* text = "";
    int x = 0, y = 0, width = 0, height = 0;  // dialog units
    bool visible = true;
    bool enabled = true;
    QWidget* widget = nullptr;
};

// Makes the widgets of the template on dialog, at the places that dialog's font gives.
// Push buttons send their id to onCommand. Widgets are named "ctl<id>", or "static<index>"
// for those without an id. Returns the widgets by id.
std::map<int, QWidget*> CreateTemplateControls(QWidget& dialog,
                                               std::vector<TemplateControl>& controls,
                                               const std::function<void(int)>& onCommand);

// Shows text in a read-only edit, keeping the edit as it is when the text is already there.
void SetEditText(QWidget* edit, const QString& text);

}  // namespace dialogs
