// kestrune-station: the production station in a window. The same job, ports and options
// as kestrune-station-cli, read by the same parser; this front end only asks the dialogs'
// question once, shows the lanes and takes the operator's starts.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <optional>
#include <string>

#include "dialogs/ExitOnSignals.h"
#include "dialogs/HelpAndVersion.h"
#include "dialogs/NeedDesktop.h"
#include "station/app/StationLook.h"
#include "station/app/StationWindow.h"
#include "station/cli/StationOptions.h"

#ifndef KESTRUNE_VERSION
#define KESTRUNE_VERSION "0"
#endif

namespace station::app {
namespace {

constexpr const char* kProgram = "kestrune-station";
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: kestrune-station JOB --port PORT [--port PORT ...] [--image FILE] [--baud RATE]\n"
    "                        [--watch] [--records FILE] [--station NAME] [--yes]\n"
    "       kestrune-station --help | --version\n";

constexpr const char* kAbout =
    "Flashes many boards at once from one PC, in a window: each port is a lane with a\n"
    "tile of its own, and the lanes run at the same time, each with the very job that\n"
    "kestrune-cli and vexa-upgrader-cli run. kestrune-station-cli is the same station\n"
    "in a terminal.\n"
    "\n";

constexpr const char* kWhen =
    "\n"
    "A tile shows the lane's port and adapter serial number and its state in a large\n"
    "colour: idle, waiting for a board, running (with its bar, percent, elapsed and\n"
    "remaining time), finished, or failed with the log's last lines; a click on it shows\n"
    "the lane's whole log. Without --watch every lane runs once, at once. With --watch a\n"
    "lane starts when its port path appears (an adapter plugged in, udev's by-id link\n"
    "coming up), for the unit's jobs when the unit announces itself (\"YSJ\" at 9600\n"
    "baud) on a port that stays, or when the operator clicks its Start (\"Start all\"\n"
    "starts every lane that is not running). A good run ends with the end sound.\n"
    "Closing the window, Ctrl-C, SIGTERM and SIGHUP stop every lane as Exit does:\n"
    "nothing more is sent, the port is closed with its settings restored, the next run\n"
    "resumes where the bootloader stopped, and every ended run's record is on the disk.\n"
    "A records file that cannot be written stops every lane from starting a new board.\n"
    "Qt's own options (-style, -platform) may stand among the others.\n";

constexpr const char* kExitStatus =
    "Exit status: 0 the window closed and no lane's last run failed; 1 a lane's last run\n"
    "did not finish (or its record could not be written), or the question was answered\n"
    "No; 2 usage error, the station cannot begin (a port, the records file), or there is\n"
    "no desktop to show the window on.\n";

constexpr const char* kShortUsage = "Try 'kestrune-station --help' for more.\n";

constexpr const char* kHowToStart =
    "kestrune-station needs its job and its ports on its command line, for instance:\n\n"
    "kestrune-station inverter-dsp --port '/dev/serial/by-id/usb-*' --watch --records "
    "station-records.jsonl\n\n"
    "'kestrune-station --help' and 'man kestrune-station' tell every job and option.";

void Error(const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
}

int UsageError(const std::string& text) {
    Error(text);
    std::fputs(kUsage, stderr);
    std::fputs(kShortUsage, stderr);
    return kExitUsage;
}

int Run(int argc, char** argv) {
    // Before Qt: they are answered where there is no desktop, and open no window.
    const std::string about = std::string(kAbout) + cli::JobsHelp() + kWhen;
    const std::string options = cli::OptionsHelp(cli::FrontEnd::Window);
    dialogs::HelpTexts texts;
    texts.usage = kUsage;
    texts.about = about.c_str();
    texts.options = options.c_str();
    texts.optionColumn = 20;
    texts.exitStatus = kExitStatus;
    if (const auto answered = dialogs::AnswerHelpOrVersion(argc, argv, kProgram, texts, KESTRUNE_VERSION)) {
        return *answered;
    }
    std::optional<QApplication> application;
    if (!dialogs::StartApplication(application, argc, argv, kProgram, "kestrune-station-cli")) {
        return dialogs::kNoDesktopStatus;
    }
    QApplication::setApplicationName(QString::fromUtf8(kProgram));
    QApplication::setApplicationVersion(QStringLiteral(KESTRUNE_VERSION));
    QApplication::setWindowIcon(AppIcon());

    // Qt has taken its own options out of argv by now.
    if (argc <= 1) {
        // Started from the desktop's menu, where no one reads standard error.
        Error("no job given");
        QMessageBox box(QMessageBox::Information, QString::fromUtf8(kProgram), QString::fromUtf8(kHowToStart),
                        QMessageBox::Ok);
        dialogs::ExitOnSignals(box, [&box] { box.reject(); });
        box.exec();
        return kExitUsage;
    }
    cli::Parsed parsed = cli::ParseOptions(argc, argv);
    if (parsed.kind == cli::Parsed::Kind::UsageError) return UsageError(parsed.error);
    if (parsed.options.json) {
        return UsageError("option --json does not apply to the window (kestrune-station-cli writes JSON events)");
    }

    StationWindow window(parsed.options.config);
    dialogs::ExitOnSignals(window, [&window] { window.Exit(); });
    std::string error;
    if (!window.Begin(parsed.options.yes, error)) {
        Error(error);
        return window.ExitStatus();
    }
    window.show();
    application->exec();
    // Closing the window has stopped every lane, its port closed and its record on the disk.
    return window.ExitStatus();
}

}  // namespace
}  // namespace station::app

int main(int argc, char** argv) {
    return station::app::Run(argc, argv);
}
