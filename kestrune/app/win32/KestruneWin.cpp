// The flasher's dialog on Windows: the template table shown as a native dialog.
#include <windows.h>

#include "dialogs/win32/TemplateDialog.h"
#include "kestrune/app/KestruneTemplate.h"
#include "kestrune/serial/Ports.h"
#include "platform/win32/Wide.h"

namespace kestrune {
namespace {

namespace w32 = dialogs::win32;

// The context menu's one item; no control sends it.
constexpr int kAboutCommand = 0x0010;

const w32::DialogFrame& Frame() {
    // The template's font; Windows maps it to its CJK stand-in where SimSun is missing.
    static const w32::DialogFrame frame{kCaption, kDialogWidth, kDialogHeight, kDialogFont,
                                        kDialogPointSize};
    return frame;
}

void SetText(HWND dialog, int id, const std::string& text) {
    SetDlgItemTextW(dialog, id, platform::Widen(text).c_str());
}

void Initialise(HWND dialog) {
    HWND baud = GetDlgItem(dialog, ctl::BaudList);
    for (const char* rate : kBaudRates) {
        SendMessageW(baud, CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(platform::Widen(rate).c_str()));
    }
    SendMessageW(baud, CB_SETCURSEL, kMcuBaudIndex, 0);
    HWND ports = GetDlgItem(dialog, ctl::PortList);
    for (const std::string& port : DiscoverPorts()) {
        SendMessageW(ports, CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(platform::Widen(port).c_str()));
    }
    SendMessageW(ports, CB_SETCURSEL, 0, 0);
    SetText(dialog, ctl::Percent, "");
    SetFocus(ports);
}

void OnCommand(HWND dialog, int id) {
    switch (id) {
        case ctl::Exit:  // also Escape and the close box (IDCANCEL)
            DestroyWindow(dialog);
            break;
        case kAboutCommand:
            w32::ShowAbout(dialog, Frame(), kAboutTemplate,
                           {kAboutCaption, kAboutVersionLine, kAboutPurposeLine, kAboutOkText});
            break;
        default:
            break;
    }
}

}  // namespace
}  // namespace kestrune

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    using namespace kestrune;
    w32::DialogHandlers handlers;
    handlers.onInit = Initialise;
    handlers.onCommand = OnCommand;
    handlers.menu = {{kAboutCommand, kAboutItem}};
    handlers.helpCommand = kAboutCommand;
    return static_cast<int>(w32::RunDialog(Frame(), DialogTemplate(), handlers));
}
