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

constexpr const char* kAbout =
    "Programs the inverter's DSP firmware (dsp.hex) and MCU firmware (mcu.hex) over a\n"
    "serial line, from a dialog on the desktop: choose the port and, for the DSP, the\n"
    "baud rate, then click \"Update DSP\" or \"Update MCU\". The images are read from\n"
    "the program's own folder: lib/kestrune/ of the installation, or beside the\n"
    "program in a build tree. kestrune-cli runs the same jobs on a console, over SSH\n"
    "or from a script.\n";

}  // namespace

FlasherApp theApp;

int FlasherApp::Run(int argc, char** argv) {
    // Before Qt: they are answered where there is no desktop, and open no window.
    if (const auto answered =
            dialogs::AnswerHelpOrVersion(argc, argv, "kestrune", kAbout, KESTRUNE_VERSION)) {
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
