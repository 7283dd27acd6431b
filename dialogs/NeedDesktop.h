// A dialog program started where there is no desktop (a console login, an ssh session
// without X forwarding) would abort inside Qt with a platform-plugin message. It says so
// in one line instead, and names the console front end that does the same work.
#pragma once

namespace dialogs {

// True when Qt has a display to draw on: a platform chosen explicitly (QT_QPA_PLATFORM,
// such as offscreen), an X display or a Wayland display.
bool DesktopAvailable();

// Exit status of a dialog program started without a desktop.
inline constexpr int kNoDesktopStatus = 2;

// When there is no desktop: writes one line to standard error, naming consoleFrontEnd,
// and returns true; the program then ends with kNoDesktopStatus.
bool RefuseWithoutDesktop(const char* program, const char* consoleFrontEnd);

}  // namespace dialogs
