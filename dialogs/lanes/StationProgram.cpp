#include "dialogs/lanes/StationProgram.h"

#include <QApplication>
#include <QMessageBox>
#include <optional>

#include "dialogs/ExitOnSignals.h"
#include "dialogs/NeedDesktop.h"
#include "dialogs/lanes/StationLook.h"
#include "dialogs/lanes/StationWindow.h"

namespace dialogs::lanes {

int RunStationProgram(int argc, char** argv, const StationProgram& program) {
    std::optional<QApplication> application;
    if (!StartApplication(application, argc, argv, program.name, program.consoleFrontEnd)) {
        return kNoDesktopStatus;
    }
    QApplication::setApplicationName(QString::fromUtf8(program.name));
    QApplication::setWindowIcon(AppIcon());

    // Qt has taken its own options out of argv by now.
    if (argc <= 1) {
        // Started from the desktop's menu, where no one reads standard error.
        program.printError("no command given");
        QMessageBox box(QMessageBox::Information, QString::fromUtf8(program.name),
                        QString::fromUtf8(program.howToStart), QMessageBox::Ok);
        ExitOnSignals(box, [&box] { box.reject(); });
        box.exec();
        return program.usageStatus;
    }
    StationStart start = program.read(argc, argv);
    if (!start.board) return start.status;

    StationWindow window(std::move(start.board));
    ExitOnSignals(window, [&window] { window.ExitOnSignal(); });
    std::string error;
    if (!window.Begin(start.yes, error)) {
        program.printError(error);
        return window.ExitStatus();
    }
    window.show();
    application->exec();
    // Closing the window has stopped every lane, its port closed and its record on the disk.
    return window.ExitStatus();
}

}  // namespace dialogs::lanes
