// Test helper under Wine: finds a dialog program's window and checks it against the
// program's own template table, from the window's own controls (class, id, text, state and
// rectangle, the template's dialog units mapped by the dialog itself). Commands then drive
// it as a user would.
//
//   dialog-probe kestrune|vexa-upgrader check      the layout; prints the font's face
//   dialog-probe NAME click ID                     clicks the control ID
//   dialog-probe NAME ctrl-shift-m                 presses Ctrl+Shift+M in the dialog
//   dialog-probe NAME about                        opens the about box by F1 and closes it
//   dialog-probe NAME gone                         waits until the window has closed
//   dialog-probe NAME shot FILE.bmp                the window as the screen shows it
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kestrune/app/KestruneTemplate.h"
#include "platform/win32/Wide.h"
#include "upgrader/app/UpgraderTemplate.h"

namespace {

using dialogs::ControlKind;
using dialogs::TemplateControl;

// Wine starts a program in a second or two; a loaded machine may take much longer.
constexpr int kWaitSteps = 1200;  // of 50 ms: a minute
int failures = 0;

void Fail(const std::string& what) {
    std::printf("FAIL %s\n", what.c_str());
    ++failures;
}

HWND WaitForWindow(const std::string& caption, bool present) {
    const std::wstring wide = platform::Widen(caption);
    for (int step = 0; step < kWaitSteps; ++step) {
        // A dialog shows itself once its controls are made and initialised.
        HWND window = FindWindowW(L"#32770", wide.c_str());
        if (window != nullptr && !IsWindowVisible(window)) window = nullptr;
        if ((window != nullptr) == present) return window;
        Sleep(50);
    }
    return present ? nullptr : FindWindowW(L"#32770", wide.c_str());
}

std::string ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return platform::Narrow(name);
}

std::string TextOf(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return platform::Narrow(text);
}

const char* ExpectedClass(ControlKind kind) {
    switch (kind) {
        case ControlKind::ComboBox:
            return "ComboBox";
        case ControlKind::PushButton:
        case ControlKind::GroupBox:
            return "Button";
        case ControlKind::ProgressBar:
            return "msctls_progress32";
        case ControlKind::ListBox:
            return "ListBox";
        case ControlKind::Edit:
            return "Edit";
        case ControlKind::StaticText:
        case ControlKind::Picture:
            return "Static";
    }
    return "";
}

bool SameText(const std::string& a, const char* b) {
    return _stricmp(a.c_str(), b) == 0;
}

// Dialog units as the system derives them from a dialog's font, computed here from the font
// the template names (MapDialogRect answers only inside the dialog's own process): a
// quarter of the average width of the alphabet and an eighth of the font's height.
struct Units {
    int baseX = 0, baseY = 0;
    // The corner and the size each, as a dialog places its controls.
    void Map(RECT& r) const {
        const int width = MulDiv(r.right - r.left, baseX, 4);
        const int height = MulDiv(r.bottom - r.top, baseY, 8);
        r.left = MulDiv(r.left, baseX, 4);
        r.top = MulDiv(r.top, baseY, 8);
        r.right = r.left + width;
        r.bottom = r.top + height;
    }
};

Units UnitsOf(const char* face, int pointSize) {
    HDC screen = GetDC(nullptr);
    HFONT font =
        CreateFontW(-MulDiv(pointSize, GetDeviceCaps(screen, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL,
                    FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                    DEFAULT_QUALITY, DEFAULT_PITCH, platform::Widen(face).c_str());
    HGDIOBJ old = SelectObject(screen, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(screen, &metrics);
    SIZE alphabet{};
    GetTextExtentPoint32W(screen, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52,
                          &alphabet);
    wchar_t chosen[LF_FACESIZE] = {};
    GetTextFaceW(screen, LF_FACESIZE, chosen);
    std::printf("font %s %dpt, as %s\n", face, pointSize, platform::Narrow(chosen).c_str());
    SelectObject(screen, old);
    DeleteObject(font);
    ReleaseDC(nullptr, screen);
    return {(alphabet.cx / 26 + 1) / 2, metrics.tmHeight};
}

void Check(HWND dialog, const std::vector<TemplateControl>& table, int width, int height,
           const Units& units) {
    RECT client{0, 0, width, height};
    units.Map(client);
    RECT actual;
    GetClientRect(dialog, &actual);
    if (actual.right != client.right || actual.bottom != client.bottom) {
        Fail("client area " + std::to_string(actual.right) + "x" + std::to_string(actual.bottom) +
             ", template " + std::to_string(client.right) + "x" + std::to_string(client.bottom));
    }
    // The children in creation order, which is the template's order.
    std::vector<HWND> children;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        children.push_back(child);
    }
    if (children.size() != table.size()) {
        Fail(std::to_string(children.size()) + " controls, template " +
             std::to_string(table.size()));
        return;
    }
    for (std::size_t i = 0; i < table.size(); ++i) {
        const TemplateControl& control = table[i];
        HWND child = children[i];
        const std::string name = "control " + std::to_string(i) + " (" + control.text + ", id " +
                                 std::to_string(control.id) + ")";
        if (GetDlgCtrlID(child) != control.id)
            Fail(name + ": id " + std::to_string(GetDlgCtrlID(child)));
        if (!SameText(ClassOf(child), ExpectedClass(control.kind)))
            Fail(name + ": class " + ClassOf(child));
        RECT want{control.x, control.y, control.x + control.width, control.y + control.height};
        units.Map(want);
        RECT got;
        GetWindowRect(child, &got);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&got), 2);
        // A drop-down list keeps its template height for the open list only.
        const bool combo = control.kind == ControlKind::ComboBox;
        if (got.left != want.left || got.top != want.top || got.right != want.right ||
            (!combo && got.bottom != want.bottom)) {
            Fail(name + ": at " + std::to_string(got.left) + "," + std::to_string(got.top) + " " +
                 std::to_string(got.right - got.left) + "x" + std::to_string(got.bottom - got.top) +
                 ", template " + std::to_string(want.left) + "," + std::to_string(want.top) + " " +
                 std::to_string(want.right - want.left) + "x" +
                 std::to_string(want.bottom - want.top));
        }
        if ((IsWindowVisible(child) != FALSE) != control.visible) Fail(name + ": visibility");
        if ((IsWindowEnabled(child) != FALSE) != control.enabled) Fail(name + ": enabled state");
        const bool captioned =
            control.kind == ControlKind::PushButton || control.kind == ControlKind::GroupBox ||
            (control.kind == ControlKind::StaticText && control.id == dialogs::kNoControlId);
        if (captioned && TextOf(child) != control.text)
            Fail(name + ": text \"" + TextOf(child) + "\"");
    }
    std::printf("%zu controls checked\n", table.size());
}

void Press(HWND dialog, const std::vector<WORD>& keys) {
    SetForegroundWindow(dialog);
    std::vector<INPUT> inputs;
    for (WORD key : keys) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = key;
        inputs.push_back(in);
    }
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = *it;
        in.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(in);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// The window's pixels from the screen, as a 24-bit bottom-up BMP.
void Shot(HWND dialog, const char* path) {
    // Every control painted before the screen is read.
    RedrawWindow(dialog, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
    RECT place;
    GetWindowRect(dialog, &place);
    const int width = place.right - place.left, height = place.bottom - place.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, place.left, place.top, SRCCOPY);
    GdiFlush();
    const DWORD stride = static_cast<DWORD>((width * 3 + 3) & ~3);
    const DWORD size = stride * static_cast<DWORD>(height);
    BITMAPFILEHEADER file{
        0x4D42, static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + size), 0,
        0, sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)};
    if (FILE* out = std::fopen(path, "wb")) {
        std::fwrite(&file, sizeof file, 1, out);
        std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out);
        std::fwrite(bits, 1, size, out);
        std::fclose(out);
    } else {
        Fail(std::string("cannot write ") + path);
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(
            stderr,
            "usage: dialog-probe kestrune|vexa-upgrader check|click ID|ctrl-shift-m|about|gone\n");
        return 2;
    }
    const std::string program = argv[1], command = argv[2];
    const bool kestrune = program == "kestrune";
    const std::string caption = kestrune ? kestrune::kCaption : upgrader::kCaption;
    if (command == "gone") {
        if (WaitForWindow(caption, false) != nullptr) Fail("the dialog is still open");
        return failures == 0 ? 0 : 1;
    }
    HWND dialog = WaitForWindow(caption, true);
    if (dialog == nullptr) {
        Fail("no window \"" + caption + "\"");
        return 1;
    }
    if (command == "check") {
        if (kestrune) {
            Check(dialog, kestrune::DialogTemplate(), kestrune::kDialogWidth,
                  kestrune::kDialogHeight,
                  UnitsOf(kestrune::kDialogFont, kestrune::kDialogPointSize));
        } else {
            Check(dialog, upgrader::DialogTemplate(), upgrader::kDialogWidth,
                  upgrader::kDialogHeight,
                  UnitsOf(upgrader::kDialogFont, upgrader::kDialogPointSize));
        }
    } else if (command == "click" && argc > 3) {
        HWND button = GetDlgItem(dialog, std::atoi(argv[3]));
        if (button == nullptr)
            Fail(std::string("no control ") + argv[3]);
        else
            PostMessageW(button, BM_CLICK, 0, 0);
    } else if (command == "shot" && argc > 3) {
        Shot(dialog, argv[3]);
    } else if (command == "ctrl-shift-m") {
        Press(dialog, {VK_CONTROL, VK_SHIFT, 'M'});
    } else if (command == "about") {
        Press(dialog, {VK_F1});
        const std::string about = kestrune ? kestrune::kAboutCaption : upgrader::kAboutCaption;
        HWND box = WaitForWindow(about, true);
        if (box == nullptr) {
            Fail("no about box \"" + about + "\"");
        } else {
            std::printf("about box \"%s\"\n", TextOf(box).c_str());
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            if (WaitForWindow(about, false) != nullptr) Fail("the about box stays open");
        }
    } else {
        Fail("unknown command " + command);
    }
    return failures == 0 ? 0 : 1;
}
