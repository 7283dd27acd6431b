// The upgrader's dialog as a template, free of any toolkit: its control ids, its table of
// controls in dialog units, its size and its texts. The Qt dialog and the Win32 dialog are
// both made from it.
#pragma once

#include <vector>

#include "dialogs/ControlTemplate.h"

namespace upgrader {

using dialogs::ControlKind;
using dialogs::TemplateControl;

// Control ids of the dialog template, and the commands that no control sends.
namespace ctl {
inline constexpr int None = dialogs::kNoControlId;  // group boxes, labels, the logo
inline constexpr int Ok = 1;                        // the Enter key; no control
inline constexpr int Exit = 2;
inline constexpr int LogList = 1001;
inline constexpr int PortList = 1003;
inline constexpr int Progress = 1013;
inline constexpr int Percent = 1016;
inline constexpr int TotalBlocks = 1017;
inline constexpr int WrittenBlocks = 1018;
inline constexpr int Elapsed = 1019;
inline constexpr int Remaining = 1020;
inline constexpr int Speed = 1021;
inline constexpr int UpgradeMainUnit = 1023;
inline constexpr int UpdateMcu = 1025;  // the context menu and Ctrl+Shift+M
}  // namespace ctl

// Texts the user sees, on every system.
extern const char* const kCaption;
extern const char* const kAboutItem;
extern const char* const kUpdateMcuItem;
extern const char* const kAboutCaption;
extern const char* const kAboutVersionLine;
extern const char* const kAboutOkText;
extern const char* const kUpdateSuccess;
extern const char* const kUpdateFailed;
extern const char* const kDefaultProgramName;

constexpr int kDialogWidth = 403;
constexpr int kDialogHeight = 211;

// The font the template names; each system maps it to one it has.
inline constexpr const char* kDialogFont = "Arial";
inline constexpr int kDialogPointSize = 9;

// The about box, in dialog units.
inline constexpr dialogs::AboutTemplate kAboutTemplate{
    253, 46, 11, 13, {40, 10, 151, 8}, {}, {195, 7, 50, 14}};

// The dialog template, in its order (which is also the tab order).
std::vector<TemplateControl> DialogTemplate();

}  // namespace upgrader
