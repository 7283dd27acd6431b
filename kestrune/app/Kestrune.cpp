#include "kestrune/app/Kestrune.h"

#include <QApplication>
#include <optional>

#include "dialogs/ExitOnSignals.h"
#include "dialogs/NeedDesktop.h"
#include "kestrune/app/KestruneDlg.h"
#include "kestrune/app/KestruneLook.h"

namespace kestrune {

FlasherApp theApp;

int FlasherApp::Run(int argc, char** argv) {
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
