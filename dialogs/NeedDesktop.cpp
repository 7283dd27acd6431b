#include "dialogs/NeedDesktop.h"

#include <cstdio>
#include <cstdlib>

namespace dialogs {
namespace {

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

bool DesktopAvailable() {
    return Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY");
}

bool RefuseWithoutDesktop(const char* program, const char* consoleFrontEnd) {
    if (DesktopAvailable()) return false;
    std::fprintf(stderr, "%s: the dialog needs a desktop (no display found); use %s on a console\n",
                 program, consoleFrontEnd);
    return true;
}

}  // namespace dialogs
