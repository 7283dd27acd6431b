// The upgrader's dialog on Windows: the template table shown as a native dialog.
#include <windows.h>

#include "dialogs/win32/TemplateDialog.h"
#include "platform/win32/Wide.h"
#include "upgrader/app/UpgraderTemplate.h"
#include "upgrader/serial/Connect.h"

namespace upgrader {
namespace {

namespace w32 = dialogs::win32;

// The context menu's about item; no control sends it.
constexpr int kAboutCommand = 0x0010;

const w32::DialogFrame& Frame() {
    static const w32::DialogFrame frame{kCaption, kDialogWidth, kDialogHeight, kDialogFont,
                                        kDialogPointSize};
    return frame;
}

void Initialise(HWND dialog) {
    HWND ports = GetDlgItem(dialog, ctl::PortList);
    for (const std::string& port : DiscoverPorts()) {
        SendMessageW(ports, CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(platform::Widen(port).c_str()));
    }
    SendMessageW(ports, CB_SETCURSEL, 0, 0);
    SetFocus(GetDlgItem(dialog, ctl::Exit));
}

void OnCommand(HWND dialog, int id) {
    switch (id) {
        case ctl::Exit:  // also Escape and the close box (IDCANCEL)
            DestroyWindow(dialog);
            break;
        case kAboutCommand:
            w32::ShowAbout(dialog, Frame(), kAboutTemplate,
                           {kAboutCaption, kAboutVersionLine, "", kAboutOkText});
            break;
        default:
            break;
    }
}

}  // namespace
}  // namespace upgrader

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    using namespace upgrader;
    w32::DialogHandlers handlers;
    handlers.onInit = Initialise;
    handlers.onCommand = OnCommand;
    handlers.menu = {{kAboutCommand, kAboutItem}, {ctl::UpdateMcu, kUpdateMcuItem}};
    handlers.helpCommand = kAboutCommand;
    handlers.ctrlShiftMCommand = ctl::UpdateMcu;
    return static_cast<int>(w32::RunDialog(Frame(), DialogTemplate(), handlers));
}
