// The flasher's dialog as a template, free of any toolkit: its control ids, its table of
// controls in dialog units, its size and its texts. The Qt dialog and the Win32 dialog are
// both made from it.
#pragma once

#include <vector>

#include "dialogs/ControlTemplate.h"

namespace kestrune {

using dialogs::ControlKind;
using dialogs::TemplateControl;

// Control ids of the dialog template.
namespace ctl {
inline constexpr int None = dialogs::kNoControlId;  // group boxes and labels
inline constexpr int UpdateDsp = 1;
inline constexpr int Exit = 2;
inline constexpr int UpdateMcu = 3;
inline constexpr int LogList = 1001;
inline constexpr int PrepareImageCommand = 1002;  // sent by no control
inline constexpr int PortList = 1003;
inline constexpr int BaudList = 1004;
inline constexpr int ClosePortCommand = 1012;  // sent by no control
inline constexpr int Progress = 1013;
inline constexpr int Percent = 1016;
inline constexpr int TotalBlocks = 1017;
inline constexpr int WrittenBlocks = 1018;
inline constexpr int Elapsed = 1019;
inline constexpr int Remaining = 1020;
inline constexpr int Speed = 1021;
inline constexpr int CurrentId = 1031;
inline constexpr int ReadVersion = 1035;
inline constexpr int ResetEeprom = 1036;
}  // namespace ctl

// Texts the user sees, on every system.
extern const char* const kCaption;
extern const char* const kAboutItem;
extern const char* const kAboutCaption;
extern const char* const kAboutVersionLine;
extern const char* const kAboutPurposeLine;
extern const char* const kAboutOkText;
extern const char* const kNoPort;
extern const char* const kResetEepromQuestion;
extern const char* const kResetEepromCaption;
extern const char* const kBaudRates[4];

constexpr int kDialogWidth = 401;
constexpr int kDialogHeight = 211;
constexpr int kMcuBaudIndex = 2;  // "19200"

// The font the template names; each system maps it to one it has.
inline constexpr const char* kDialogFont = "SimSun";
inline constexpr int kDialogPointSize = 9;

// The about box, in dialog units.
inline constexpr dialogs::AboutTemplate kAboutTemplate{
    235, 55, 11, 17, {40, 10, 119, 8}, {40, 25, 119, 8}, {178, 7, 50, 14}};

// The dialog template, in its order (which is also the tab order).
std::vector<TemplateControl> DialogTemplate();

}  // namespace kestrune
