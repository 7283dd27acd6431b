// A dialog template's controls as the dialogs draw them on every system: id, kind, text and
// place in dialog units. Free of any toolkit; the Qt build (TemplateLayout.h) and the Win32
// build (win32/) each make their own controls from the same table.
#pragma once

class QWidget;  // the Qt build's widget made from a control; unused on Windows

namespace dialogs {

// The id of group boxes, labels and pictures: controls that send no command.
inline constexpr int kNoControlId = -1;

enum class ControlKind {
    ComboBox,
    PushButton,
    GroupBox,
    ProgressBar,
    StaticText,
    ListBox,
    Edit,
    Picture
};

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

// A place in dialog units.
struct TemplateRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The about box's template: its size, the icon's corner, the version and purpose lines
// (a purpose of width 0: no such line) and the OK button.
struct AboutTemplate {
    int width = 0, height = 0;
    int iconX = 0, iconY = 0;
    TemplateRect version;
    TemplateRect purpose;
    TemplateRect ok;
};

}  // namespace dialogs
