#include "upgrader/app/Upgrader.h"

#include <QApplication>
#include <optional>

#include "dialogs/ExitOnSignals.h"
#include "dialogs/NeedDesktop.h"
#include "upgrader/app/UpgraderDlg.h"
#include "upgrader/app/UpgraderLook.h"

namespace upgrader {

UpgraderApp theApp;

int UpgraderApp::Run(int argc, char** argv) {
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
