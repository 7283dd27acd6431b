// The upgrader's dialog on Windows: the template table shown as a native dialog.
#include <windows.h>

#include "dialogs/win32/TemplateDialog.h"
#include "platform/win32/Wide.h"
#include "upgrader/app/UpgraderTemplate.h"
#include "upgrader/serial/Connect.h"

namespace upgrader {
namespace {

void Initialise(HWND dialog) {
    HWND ports = GetDlgItem(dialog, ctl::PortList);
    for (const std::string& port : DiscoverPorts()) {
        SendMessageW(ports, CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(platform::Widen(port).c_str()));
    }
    SendMessageW(ports, CB_SETCURSEL, 0, 0);
    SetFocus(GetDlgItem(dialog, ctl::Exit));
}

}  // namespace
}  // namespace upgrader

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    using namespace upgrader;
    dialogs::win32::ProgramDialog program;
    program.frame = {kCaption, kDialogWidth, kDialogHeight, kDialogFont, kDialogPointSize};
    program.controls = DialogTemplate();
    program.aboutLayout = kAboutTemplate;
    program.aboutTexts = {kAboutCaption, kAboutVersionLine, "", kAboutOkText};
    program.aboutItem = kAboutItem;
    // Command 1025 has no control: it is in the context menu and under Ctrl+Shift+M.
    program.moreMenu = {{ctl::UpdateMcu, kUpdateMcuItem}};
    program.ctrlShiftMCommand = ctl::UpdateMcu;
    program.onInit = Initialise;
    return dialogs::win32::RunProgramDialog(program);
}
