// The flasher's dialog on Windows: the template table shown as a native dialog.
#include <windows.h>

#include "dialogs/win32/TemplateDialog.h"
#include "kestrune/app/KestruneTemplate.h"
#include "kestrune/serial/Ports.h"
#include "platform/win32/Wide.h"

namespace kestrune {
namespace {

void AddItem(HWND combo, const std::string& text) {
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(platform::Widen(text).c_str()));
}

void Initialise(HWND dialog) {
    HWND baud = GetDlgItem(dialog, ctl::BaudList);
    for (const char* rate : kBaudRates) AddItem(baud, rate);
    SendMessageW(baud, CB_SETCURSEL, kMcuBaudIndex, 0);
    HWND ports = GetDlgItem(dialog, ctl::PortList);
    for (const std::string& port : DiscoverPorts()) AddItem(ports, port);
    SendMessageW(ports, CB_SETCURSEL, 0, 0);
    SetDlgItemTextW(dialog, ctl::Percent, L"");
    SetFocus(ports);
}

}  // namespace
}  // namespace kestrune

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    using namespace kestrune;
    dialogs::win32::ProgramDialog program;
    // The template's font; Windows maps it to a font it has where SimSun is missing.
    program.frame = {kCaption, kDialogWidth, kDialogHeight, kDialogFont, kDialogPointSize};
    program.controls = DialogTemplate();
    program.aboutLayout = kAboutTemplate;
    program.aboutTexts = {kAboutCaption, kAboutVersionLine, kAboutPurposeLine, kAboutOkText};
    program.aboutItem = kAboutItem;
    program.onInit = Initialise;
    return dialogs::win32::RunProgramDialog(program);
}
