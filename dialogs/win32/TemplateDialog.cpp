/*
 * Turns a table of controls into an in-memory DLGTEMPLATEEX and runs it as a native dialog.
 * RunProgramDialog wraps a program's callbacks, RunDialog builds the template and pumps messages,
 * and MainProc routes buttons, menu, F1 and close to the single onCommand handler. The handlers
 * reach MainProc through a context on RunDialog's stack, which is held in the window's user data.
 * The about box takes a shorter way: its template is written directly and shown by a modal system
 * call with its own procedure.
 */
#include "dialogs/win32/TemplateDialog.h"

#include <commctrl.h>

#include <utility>

#include "platform/win32/Wide.h"

namespace dialogs::win32 {
namespace {

// The predefined window classes as a template names them by ordinal.
constexpr WORD kButtonClass = 0x0080;
constexpr WORD kEditClass = 0x0081;
constexpr WORD kStaticClass = 0x0082;
constexpr WORD kListBoxClass = 0x0083;
constexpr WORD kComboBoxClass = 0x0085;

// Collects the template as 16-bit words in the order the system reads them. Nothing marks the
// fields, so one word missing or too many shifts everything after it.
class Words {
  public:
    void Word(WORD value) { words_.push_back(value); }
    // The low word goes first, as in memory: 0x00010002 is stored as 2, then 1.
    void Dword(DWORD value) {
        Word(LOWORD(value));
        Word(HIWORD(value));
    }
    void Short(int value) { Word(static_cast<WORD>(static_cast<short>(value))); }
    // Writes UTF-16 with its closing zero. Empty text is therefore a single zero word, which the
    // template reads as no text.
    void Text(const std::string& utf8) {
        for (wchar_t c : platform::Widen(utf8)) Word(static_cast<WORD>(c));
        Word(0);
    }
    // Each item of a template starts on a DWORD boundary.
    void AlignDword() {
        // Counts from the template's start: after 33 words one zero makes 34, while 34 stays as it
        // is.
        if (words_.size() % 2 != 0) Word(0);
    }
    std::vector<WORD> Take() { return std::move(words_); }

  private:
    std::vector<WORD> words_;
};

// Gives only what depends on the kind; BuildTemplate adds WS_CHILD and the visible and disabled
// bits.
DWORD KindStyle(ControlKind kind) {
    switch (kind) {
        case ControlKind::ComboBox:
            return CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
        case ControlKind::PushButton:
            return BS_PUSHBUTTON | WS_TABSTOP;
        case ControlKind::GroupBox:
            return BS_GROUPBOX;
        case ControlKind::ProgressBar:
            return WS_BORDER;
        case ControlKind::StaticText:
            return SS_LEFT;
        case ControlKind::ListBox:
            return LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_HSCROLL | WS_BORDER | WS_TABSTOP;
        case ControlKind::Edit:
            return ES_AUTOHSCROLL | ES_READONLY | WS_BORDER | WS_TABSTOP;
        case ControlKind::Picture:
            return SS_CENTERIMAGE | SS_BITMAP;
    }
    return 0;
}

void ControlClass(Words& out, ControlKind kind) {
    WORD ordinal = kStaticClass;
    switch (kind) {
        case ControlKind::ComboBox:
            ordinal = kComboBoxClass;
            break;
        case ControlKind::PushButton:
        case ControlKind::GroupBox:
            ordinal = kButtonClass;
            break;
        // The progress bar has no predefined ordinal, so its class goes in by name, without the
        // 0xFFFF marker that announces an ordinal.
        case ControlKind::ProgressBar:
            out.Text("msctls_progress32");
            return;
        case ControlKind::ListBox:
            ordinal = kListBoxClass;
            break;
        case ControlKind::Edit:
            ordinal = kEditClass;
            break;
        case ControlKind::StaticText:
        case ControlKind::Picture:
            break;
    }
    out.Word(0xFFFF);
    out.Word(ordinal);
}

// Writes one DLGITEMTEMPLATEEX; the order of the calls is the format. The windowClass callback
// must write exactly one class, as an ordinal pair or a name.
void AddItem(Words& out, DWORD style, int id, int x, int y, int width, int height,
             const std::function<void(Words&)>& windowClass, const std::string& text) {
    out.AlignDword();
    out.Dword(0);  // help id
    out.Dword(0);  // extended style
    out.Dword(style);
    out.Short(x);
    out.Short(y);
    out.Short(width);
    out.Short(height);
    out.Dword(static_cast<DWORD>(id));
    windowClass(out);
    out.Text(text);
    out.Word(0);  // no creation data
}

// Writes the part before the items. itemCount must equal the number of AddItem calls that follow,
// since the system reads that many items.
void FrameHeader(Words& out, const DialogFrame& frame, DWORD style, std::size_t itemCount) {
    out.Word(1);       // DLGTEMPLATEEX
    out.Word(0xFFFF);  // its signature
    out.Dword(0);      // help id
    out.Dword(0);      // extended style
    // DS_SETFONT tells the system that the font fields at the end of this header are present;
    // without it they would be read as the first item.
    out.Dword(style | DS_SETFONT);
    out.Word(static_cast<WORD>(itemCount));
    out.Short(0);
    out.Short(0);
    out.Short(frame.width);
    out.Short(frame.height);
    out.Word(0);  // no menu
    out.Word(0);  // the dialog class
    out.Text(frame.caption);
    out.Word(static_cast<WORD>(frame.pointSize));
    out.Word(FW_NORMAL);
    // The low byte is italic and the high byte the charset: 0 and 1 make 0x0100.
    out.Word(MAKEWORD(FALSE, DEFAULT_CHARSET));  // italic, charset
    out.Text(frame.fontName);
}

struct DialogContext {
    DialogHandlers handlers;
    HWND hwnd = nullptr;
};

// The context is null for messages that come before WM_INITDIALOG, such as WM_SETFONT, hence the
// null checks. TRUE means handled and keeps the default processing away.
INT_PTR CALLBACK MainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* context = reinterpret_cast<DialogContext*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
        case WM_INITDIALOG:
            context = reinterpret_cast<DialogContext*>(lParam);
            context->hwnd = hwnd;
            // Stored before onInit runs, so that messages onInit causes already find the handlers.
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, lParam);
            if (context->handlers.onInit) context->handlers.onInit(hwnd);
            return TRUE;
        case WM_COMMAND: {
            // Buttons, Enter and Escape (no control), the menu; not the lists' own notices.
            const WORD code = HIWORD(wParam);
            // A list's LBN_SELCHANGE comes with the list's handle and code 1 and stops here; a
            // button's click has code 0 and passes.
            if (lParam != 0 && code != BN_CLICKED) return FALSE;
            if (context && context->handlers.onCommand) {
                context->handlers.onCommand(hwnd, LOWORD(wParam));
            }
            return TRUE;
        }
        case WM_CLOSE:
            // The window is not destroyed here; the handler of IDCANCEL has to do it.
            if (context && context->handlers.onCommand) context->handlers.onCommand(hwnd, IDCANCEL);
            return TRUE;
        case WM_HELP:
            if (context && context->handlers.helpCommand != 0 && context->handlers.onCommand) {
                context->handlers.onCommand(hwnd, context->handlers.helpCommand);
            }
            return TRUE;
        case WM_CONTEXTMENU: {
            if (!context || context->handlers.menu.empty()) return FALSE;
            HMENU menu = CreatePopupMenu();
            for (const auto& [id, text] : context->handlers.menu) {
                AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(id),
                            platform::Widen(text).c_str());
            }
            // The halves are signed, because a screen left of or above the main one has negative
            // coordinates. The keyboard's menu key sends -1, -1, and the menu then opens at the
            // mouse pointer.
            POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            if (at.x == -1 && at.y == -1) GetCursorPos(&at);
            // TPM_RETURNCMD returns the chosen id instead of sending WM_COMMAND. 0 means nothing
            // was chosen, so no item can use 0 as its id.
            const int chosen = static_cast<int>(TrackPopupMenu(
                menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd, nullptr));
            DestroyMenu(menu);
            if (chosen != 0 && context->handlers.onCommand)
                context->handlers.onCommand(hwnd, chosen);
            return TRUE;
        }
        case WM_DESTROY:
            // Ends RunDialog's loop, which then returns this 0.
            PostQuitMessage(0);
            return FALSE;
        default:
            return FALSE;
    }
}

// The about box is modal, so it ends with EndDialog. Its close box and Escape arrive as IDCANCEL.
INT_PTR CALLBACK AboutProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) return TRUE;
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(hwnd, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

}  // namespace

// WS_VISIBLE is needed in the frame's style because RunDialog creates the window without a
// ShowWindow call.
std::vector<WORD> BuildTemplate(const DialogFrame& frame,
                                const std::vector<TemplateControl>& controls) {
    Words out;
    FrameHeader(out, frame,
                DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX |
                    WS_VISIBLE,
                controls.size());
    for (const TemplateControl& control : controls) {
        DWORD style = WS_CHILD | KindStyle(control.kind);
        if (control.visible) style |= WS_VISIBLE;
        if (!control.enabled) style |= WS_DISABLED;
        // A picture's text names an image, not a caption.
        const std::string text = control.kind == ControlKind::Picture ? "" : control.text;
        AddItem(
            out, style, control.id, control.x, control.y, control.width, control.height,
            [&control](Words& words) { ControlClass(words, control.kind); }, text);
    }
    return out.Take();
}

// Blocks until the dialog is destroyed, which keeps the context on this stack valid for MainProc.
// Returns -1 when the window cannot be created.
INT_PTR RunDialog(const DialogFrame& frame, const std::vector<TemplateControl>& controls,
                  DialogHandlers handlers) {
    // Registers the progress bar's class first; a template that names an unregistered class fails
    // to open.
    INITCOMMONCONTROLSEX common{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&common);
    const std::vector<WORD> words = BuildTemplate(frame, controls);
    DialogContext context{std::move(handlers), nullptr};
    // Modeless, with a loop of our own, so that Ctrl+Shift+M reaches the dialog whichever
    // control has the focus.
    HWND hwnd = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                           reinterpret_cast<LPCDLGTEMPLATEW>(words.data()), nullptr,
                                           MainProc, reinterpret_cast<LPARAM>(&context));
    if (hwnd == nullptr) return -1;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Looked at before IsDialogMessageW, which would hand the key to the focused control. The
        // 0x8000 bit says the key is down.
        if (message.message == WM_KEYDOWN && message.wParam == 'M' &&
            context.handlers.ctrlShiftMCommand != 0 && (GetKeyState(VK_CONTROL) & 0x8000) &&
            (GetKeyState(VK_SHIFT) & 0x8000) && IsWindow(hwnd)) {
            if (context.handlers.onCommand) {
                context.handlers.onCommand(hwnd, context.handlers.ctrlShiftMCommand);
            }
            continue;
        }
        // Handles Tab, Enter and Escape; a message it has taken must not be dispatched again.
        if (IsWindow(hwnd) && IsDialogMessageW(hwnd, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<INT_PTR>(message.wParam);
}

// Copies the main frame for its font, then replaces caption and size.
void ShowAbout(HWND owner, const DialogFrame& mainFrame, const AboutTemplate& layout,
               const AboutTexts& texts) {
    DialogFrame frame = mainFrame;
    frame.caption = texts.caption;
    frame.width = layout.width;
    frame.height = layout.height;
    std::vector<std::pair<const TemplateRect*, const std::string*>> lines{
        {&layout.version, &texts.versionLine}};
    // A width of 0 means the template has no purpose line. The item count is the lines plus the OK
    // button: 3 with a purpose line, 2 without.
    if (layout.purpose.width != 0) lines.emplace_back(&layout.purpose, &texts.purposeLine);
    Words out;
    FrameHeader(out, frame, DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                lines.size() + 1);
    const auto classOf = [](WORD ordinal) {
        return [ordinal](Words& words) {
            words.Word(0xFFFF);
            words.Word(ordinal);
        };
    };
    for (const auto& [place, text] : lines) {
        // SS_NOPREFIX shows an ampersand in the text as it is, not as an underline mark.
        AddItem(out, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, kNoControlId, place->x,
                place->y, place->width, place->height, classOf(kStaticClass), *text);
    }
    AddItem(out, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, layout.ok.x,
            layout.ok.y, layout.ok.width, layout.ok.height, classOf(kButtonClass), texts.okText);
    const std::vector<WORD> words = out.Take();
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                            reinterpret_cast<LPCDLGTEMPLATEW>(words.data()), owner, AboutProc, 0);
}

int RunProgramDialog(const ProgramDialog& program) {
    // The about item's id: the system menu's about, as the template's programs number it.
    constexpr int kAboutCommand = 0x0010;
    constexpr int kExitCommand = IDCANCEL;
    DialogHandlers handlers;
    handlers.onInit = program.onInit;
    // Exit and about are taken first, so the program's onCommand never sees ids 2 and 16. The
    // reference to program holds because RunDialog returns only after the loop ends.
    handlers.onCommand = [&program](HWND dialog, int id) {
        if (id == kExitCommand) {
            // The dialog is modeless, so it is closed with DestroyWindow; the resulting WM_DESTROY
            // ends the loop.
            DestroyWindow(dialog);
        } else if (id == kAboutCommand) {
            ShowAbout(dialog, program.frame, program.aboutLayout, program.aboutTexts);
        } else if (program.onCommand) {
            program.onCommand(dialog, id);
        }
    };
    handlers.menu = {{kAboutCommand, program.aboutItem}};
    handlers.menu.insert(handlers.menu.end(), program.moreMenu.begin(), program.moreMenu.end());
    handlers.helpCommand = kAboutCommand;
    handlers.ctrlShiftMCommand = program.ctrlShiftMCommand;
    return static_cast<int>(RunDialog(program.frame, program.controls, std::move(handlers)));
}

// Returns the id of the button pressed, or 0 if the box could not be shown.
int ShowMessage(HWND owner, const std::string& text, const std::string& caption, UINT type) {
    return MessageBoxW(owner, platform::Widen(text).c_str(), platform::Widen(caption).c_str(),
                       type);
}

}  // namespace dialogs::win32
