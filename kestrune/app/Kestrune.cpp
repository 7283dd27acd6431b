#include "kestrune/app/Kestrune.h"

#include <QApplication>

#include "kestrune/app/AppIcon.h"
#include "kestrune/app/DialogUnits.h"
#include "kestrune/app/KestruneDlg.h"

namespace kestrune {

FlasherApp theApp;

int FlasherApp::Run(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrune"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0.1"));
    QApplication::setWindowIcon(AppIcon());

    MainDialog dialog;
    dialog.exec();
    // The dialog has stopped its job and closed the port on its way out; nothing is left
    // to do but end.
    return 0;
}

}  // namespace kestrune

int main(int argc, char** argv) {
    return kestrune::theApp.Run(argc, argv);
}
