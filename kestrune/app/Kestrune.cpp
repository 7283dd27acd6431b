#include "kestrune/app/Kestrune.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cerrno>

#include "kestrune/app/KestruneLook.h"
#include "kestrune/app/KestruneDlg.h"

namespace kestrune {
namespace {

int gSignalPipe[2] = {-1, -1};

void OnSignal(int) {
    // Nothing but a byte down the pipe; the dialog does the rest on its own thread.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(gSignalPipe[1], &byte, 1);
    errno = saved;
}

// Ctrl+C in the terminal, a logout or a kill end the program as "Exit" does: the job is
// stopped and the port closed with its line settings restored, not left behind.
void ExitOnSignals(MainDialog& dialog) {
    if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &dialog);
    QObject::connect(notifier, &QSocketNotifier::activated, &dialog, [&dialog] {
        char drain[16];
        while (read(gSignalPipe[0], drain, sizeof drain) > 0) {
        }
        dialog.OnCommand(ctl::Exit);
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
}

}  // namespace

FlasherApp theApp;

int FlasherApp::Run(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrune"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0.1"));
    QApplication::setWindowIcon(AppIcon());

    MainDialog dialog;
    ExitOnSignals(dialog);
    dialog.exec();
    // The dialog has stopped its job and closed the port on its way out; nothing is left
    // to do but end.
    return 0;
}

}  // namespace kestrune

int main(int argc, char** argv) {
    return kestrune::theApp.Run(argc, argv);
}
