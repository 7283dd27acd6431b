#include "upgrader/app/Upgrader.h"

#include <QApplication>
#include <optional>

#include "dialogs/ExitOnSignals.h"
#include "dialogs/HelpAndVersion.h"
#include "dialogs/NeedDesktop.h"
#include "upgrader/app/UpgraderDlg.h"
#include "upgrader/app/UpgraderLook.h"

#ifndef KESTRUNE_VERSION
#define KESTRUNE_VERSION "0"
#endif

namespace upgrader {
namespace {

constexpr const char* kHelp =
    "usage: vexa-upgrader [--help | --version]\n"
    "\n"
    "Programs the main unit's DSP firmware (dsp.hex) over a serial line, from a dialog\n"
    "on the desktop: choose the port and click \"Upgrade Main Unit (U1)\". Ctrl+Shift+M\n"
    "(or the context menu's \"Update MCU...\") updates the MCU with mcu_new.mot or\n"
    "mcu_old.mot, by the protocol the unit speaks. The images are read from the\n"
    "program's own folder: lib/vexa-upgrader/ of the installation, or beside the\n"
    "program in a build tree. vexa-upgrader-cli runs the same jobs on a console, over\n"
    "SSH or from a script.\n"
    "\n"
    "Options:\n"
    "  -h, --help  this text\n"
    "  --version   the program's version\n"
    "\n"
    "Exit status: 0 when the dialog closes; 2 when there is no desktop to show it on.\n"
    "\n"
    "Environment: SERIAL_COM_MAP=\"COM1=/dev/pts/7,...\" maps COM names to devices;\n"
    "SERIAL_TRACE=1 writes every command and reply to standard error;\n"
    "KESTRUNE_NO_SOUND=1 silences the end sound.\n";
constexpr const char* kVersionLine = "vexa-upgrader " KESTRUNE_VERSION "\n";

}  // namespace

UpgraderApp theApp;

int UpgraderApp::Run(int argc, char** argv) {
    if (const auto answered = dialogs::AnswerHelpOrVersion(argc, argv, kHelp, kVersionLine)) {
        return *answered;
    }
    std::optional<QApplication> application;
    if (!dialogs::StartApplication(application, argc, argv, "vexa-upgrader",
                                   "vexa-upgrader-cli")) {
        return dialogs::kNoDesktopStatus;
    }
    QApplication::setApplicationName(QStringLiteral("Tavrix Vexa Main Unit Upgrader"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0.1"));
    QApplication::setWindowIcon(AppIcon());

    UpgraderDialog dialog;
    dialogs::ExitOnSignals(dialog, [&dialog] { dialog.OnCommand(ctl::Exit); });
    dialog.exec();
    // Exit, OK and the close box have stopped the job and closed the port on the way out.
    return 0;
}

}  // namespace upgrader

int main(int argc, char** argv) {
    return upgrader::theApp.Run(argc, argv);
}
