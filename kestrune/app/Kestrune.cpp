#include "kestrune/app/Kestrune.h"

#include <QApplication>
#include <optional>

#include "dialogs/ExitOnSignals.h"
#include "dialogs/HelpAndVersion.h"
#include "dialogs/NeedDesktop.h"
#include "kestrune/app/KestruneDlg.h"
#include "kestrune/app/KestruneLook.h"

#ifndef KESTRUNE_VERSION
#define KESTRUNE_VERSION "0"
#endif

namespace kestrune {
namespace {

constexpr const char* kHelp =
    "usage: kestrune [--help | --version]\n"
    "\n"
    "Programs the inverter's DSP firmware (dsp.hex) and MCU firmware (mcu.hex) over a\n"
    "serial line, from a dialog on the desktop: choose the port and, for the DSP, the\n"
    "baud rate, then click \"Update DSP\" or \"Update MCU\". The images are read from the\n"
    "program's own folder: lib/kestrune/ of the installation, or beside the program in\n"
    "a build tree. kestrune-cli runs the same jobs on a console, over SSH or from a\n"
    "script.\n"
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
constexpr const char* kVersionLine = "kestrune " KESTRUNE_VERSION "\n";

}  // namespace

FlasherApp theApp;

int FlasherApp::Run(int argc, char** argv) {
    if (const auto answered = dialogs::AnswerHelpOrVersion(argc, argv, kHelp, kVersionLine)) {
        return *answered;
    }
    std::optional<QApplication> application;
    if (!dialogs::StartApplication(application, argc, argv, "kestrune", "kestrune-cli")) {
        return dialogs::kNoDesktopStatus;
    }
    QApplication::setApplicationName(QStringLiteral("Kestrune"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0.1"));
    QApplication::setWindowIcon(AppIcon());

    MainDialog dialog;
    dialogs::ExitOnSignals(dialog, [&dialog] { dialog.OnCommand(ctl::Exit); });
    dialog.exec();
    // The dialog has stopped its job and closed the port on its way out; nothing is left
    // to do but end.
    return 0;
}

}  // namespace kestrune

int main(int argc, char** argv) {
    return kestrune::theApp.Run(argc, argv);
}
