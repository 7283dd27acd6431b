// A dialog program started where there is no desktop (a console login, an ssh session
// without X forwarding, a display that has gone away) would abort inside Qt with a
// platform-plugin message. It says so in one line instead, names the console front end
// that does the same work, and ends with status 2.
#pragma once

#include <QApplication>
#include <optional>
#include <string>
#include <vector>

namespace dialogs {

// True when Qt has a display to try: a platform chosen explicitly (QT_QPA_PLATFORM, such
// as offscreen), an X display or a Wayland display.
bool DesktopAvailable();

// Exit status of a dialog program started without a desktop.
inline constexpr int kNoDesktopStatus = 2;

// When there is no desktop: writes one line to standard error, naming consoleFrontEnd,
// and returns true; the program then ends with kNoDesktopStatus.
bool RefuseWithoutDesktop(const char* program, const char* consoleFrontEnd);

// Held while the QApplication is built: should Qt find no platform it can start (the
// display named is not there), the program ends with the same one line and status instead
// of Qt's abort. Qt's own platform messages of that moment are shown only if it starts.
class DesktopGuard {
  public:
    DesktopGuard(const char* program, const char* consoleFrontEnd);
    ~DesktopGuard();
    DesktopGuard(const DesktopGuard&) = delete;
    DesktopGuard& operator=(const DesktopGuard&) = delete;
};

// Builds the program's QApplication into application, or says in one line that there is
// no desktop and returns false (the program then ends with kNoDesktopStatus).
bool StartApplication(std::optional<QApplication>& application, int& argc, char** argv,
                      const char* program, const char* consoleFrontEnd);

}  // namespace dialogs
