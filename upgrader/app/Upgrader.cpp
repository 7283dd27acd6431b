/*
 * Starts the desktop upgrader: main hands its arguments to the one application object, whose Run
 * answers help and version requests, starts Qt and shows the dialog until it closes. Each step can
 * end the run early with its own exit status, and the upgrade work itself is left to the dialog.
 */
#include "upgrader/app/Upgrader.h"

#include <QApplication>
#include <optional>

#include "dialogs/ExitOnSignals.h"
#include "dialogs/HelpAndVersion.h"
#include "dialogs/NeedDesktop.h"
#include "upgrader/app/UpgraderDlg.h"
#include "upgrader/app/UpgraderLook.h"

#ifndef KESTRUNE_VERSION
// Used when the build passes no version.
#define KESTRUNE_VERSION "0"
#endif

namespace upgrader {
namespace {

constexpr const char* kAbout =
    "Programs the main unit's DSP firmware (dsp.hex) over a serial line, from a\n"
    "dialog on the desktop: choose the port and click \"Upgrade Main Unit (U1)\".\n"
    "Ctrl+Shift+M (or the context menu's \"Update MCU...\") updates the MCU with\n"
    "mcu_new.mot or mcu_old.mot, by the protocol the unit speaks. The images are read\n"
    "from the program's own folder: lib/vexa-upgrader/ of the installation, or beside\n"
    "the program in a build tree. vexa-upgrader-cli runs the same jobs on a console,\n"
    "over SSH or from a script.\n";

}  // namespace

UpgraderApp theApp;

int UpgraderApp::Run(int argc, char** argv) {
    // Before Qt: they are answered where there is no desktop, and open no window.
    if (const auto answered =
            dialogs::AnswerHelpOrVersion(argc, argv, "vexa-upgrader", kAbout, KESTRUNE_VERSION)) {
        return *answered;
    }
    // Empty until the start succeeds, and declared before the dialog so that it is destroyed after
    // it: widgets must not outlive the QApplication.
    std::optional<QApplication> application;
    if (!dialogs::StartApplication(application, argc, argv, "vexa-upgrader",
                                   "vexa-upgrader-cli")) {
        return dialogs::kNoDesktopStatus;
    }
    QApplication::setApplicationName(QStringLiteral("Tavrix Vexa Main Unit Upgrader"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0.1"));
    QApplication::setWindowIcon(AppIcon());

    UpgraderDialog dialog;
    // A signal takes the Exit button's path, so a running job is stopped and the port closed.
    dialogs::ExitOnSignals(dialog, [&dialog] { dialog.OnCommand(ctl::Exit); });
    dialog.exec();
    // Exit, OK and the close box have stopped the job and closed the port on the way out.
    return 0;
}

}  // namespace upgrader

int main(int argc, char** argv) {
    return upgrader::theApp.Run(argc, argv);
}
