// A template table shown as a native Windows dialog. The dialog template is built in memory
// (DLGTEMPLATEEX) when the dialog opens, from the very table the Qt build lays out, so the
// two builds cannot drift apart and the cross build needs no host-side generator.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "dialogs/ControlTemplate.h"

namespace dialogs::win32 {

// The dialog as a whole: caption, size in dialog units and font.
struct DialogFrame {
    std::string caption;  // UTF-8
    int width = 0, height = 0;
    std::string fontName;  // UTF-8; the system maps a font it lacks to one it has
    int pointSize = 9;
};

// The DLGTEMPLATEEX of frame and controls, as the words that DialogBoxIndirectParamW takes.
std::vector<WORD> BuildTemplate(const DialogFrame& frame,
                                const std::vector<TemplateControl>& controls);

// What the program does with the dialog; the dialog routes the keys and the menu to it.
struct DialogHandlers {
    std::function<void(HWND)> onInit;
    std::function<void(HWND, int)> onCommand;  // a button's id; IDCANCEL for Escape and close
    // The context menu: its items' texts by command id, in order; F1 sends helpCommand.
    std::vector<std::pair<int, std::string>> menu;
    int helpCommand = 0;
    // Ctrl+Shift+M's command, 0 for none.
    int ctrlShiftMCommand = 0;
};

// Shows the dialog modally and returns the code EndDialog gave.
INT_PTR RunDialog(const DialogFrame& frame, const std::vector<TemplateControl>& controls,
                  DialogHandlers handlers);

// The about box from its template: the caption, the version line, the purpose line (if the
// template has one) and the OK button, in the main dialog's font.
struct AboutTexts {
    std::string caption, versionLine, purposeLine, okText;
};
void ShowAbout(HWND owner, const DialogFrame& mainFrame, const AboutTemplate& layout,
               const AboutTexts& texts);

// A program's main dialog with what both programs do alike: Exit (id 2, which is also
// Escape's and the close box's IDCANCEL) closes it, the context menu's first item and F1
// open the about box; the other commands and the menu's further items are the program's.
struct ProgramDialog {
    DialogFrame frame;
    std::vector<TemplateControl> controls;
    AboutTemplate aboutLayout;
    AboutTexts aboutTexts;
    std::string aboutItem;
    std::vector<std::pair<int, std::string>> moreMenu;
    int ctrlShiftMCommand = 0;
    std::function<void(HWND)> onInit;
    std::function<void(HWND, int)> onCommand;  // may be empty
};
int RunProgramDialog(const ProgramDialog& program);

// A message box over the dialog with the dialog's texts (UTF-8).
int ShowMessage(HWND owner, const std::string& text, const std::string& caption, UINT type);

}  // namespace dialogs::win32
