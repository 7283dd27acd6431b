/*
 * Ends a program with one plain line when Qt finds no display. The environment is checked first;
 * if that passes, a guard catches Qt's messages while the application is constructed. The guard's
 * state is global, so only one may exist at a time.
 */
#include "dialogs/NeedDesktop.h"

#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dialogs {
namespace {

// A variable that is set but empty counts as not set.
bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

void SayNoDesktop(const char* program, const char* consoleFrontEnd) {
    std::fprintf(stderr, "%s: the dialog needs a desktop (no display found); use %s on a console\n",
                 program, consoleFrontEnd);
}

// The guard's state: Qt's message handler is a plain function.
const char* gProgram = nullptr;
const char* gConsoleFrontEnd = nullptr;
QtMessageHandler gPrevious = nullptr;
std::vector<std::string>* gHeld = nullptr;

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        // Qt aborts right after this; the one line is all the user needs.
        SayNoDesktop(gProgram, gConsoleFrontEnd);
        std::fflush(stderr);
        // Leaves without running destructors or exit handlers, and before Qt can abort.
        _exit(kNoDesktopStatus);
    }
    const bool platform = context.category != nullptr &&
                          std::strncmp(context.category, "qt.qpa.", std::strlen("qt.qpa.")) == 0;
    // Platform messages, such as those of category "qt.qpa.plugin", are kept back while a guard
    // exists; others pass straight on.
    if (platform && gHeld != nullptr) {
        gHeld->push_back(text.toStdString());
        return;
    }
    if (gPrevious != nullptr) {
        gPrevious(type, context, text);
    } else {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
}

}  // namespace

bool DesktopAvailable() {
    // Looks at the variables only. A display that is named but cannot be reached shows up later,
    // as Qt's fatal message.
    return Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY");
}

bool RefuseWithoutDesktop(const char* program, const char* consoleFrontEnd) {
    if (DesktopAvailable()) return false;
    SayNoDesktop(program, consoleFrontEnd);
    return true;
}

DesktopGuard::DesktopGuard(const char* program, const char* consoleFrontEnd) {
    // The names and the list must be in place before the handler is installed, as it reads them.
    gProgram = program;
    gConsoleFrontEnd = consoleFrontEnd;
    gHeld = new std::vector<std::string>;
    gPrevious = qInstallMessageHandler(OnQtMessage);
}

DesktopGuard::~DesktopGuard() {
    qInstallMessageHandler(gPrevious);
    // Qt started after all: what it had to say about its platform is shown as usual.
    for (const std::string& text : *gHeld) std::fprintf(stderr, "%s\n", text.c_str());
    delete gHeld;
    gHeld = nullptr;
}

bool StartApplication(std::optional<QApplication>& application, int& argc, char** argv,
                      const char* program, const char* consoleFrontEnd) {
    if (RefuseWithoutDesktop(program, consoleFrontEnd)) return false;
    // Lives until the return, so held messages are printed once the application has been
    // constructed.
    const DesktopGuard guard(program, consoleFrontEnd);
    // Built in the caller's optional, so it outlives this function; argc is a reference because
    // QApplication goes on using it.
    application.emplace(argc, argv);
    return true;
}

}  // namespace dialogs
