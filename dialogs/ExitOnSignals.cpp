/*
 * Turns three termination signals into an ordinary call on the Qt event loop. The handler writes
 * to a non-blocking pipe, whose read end wakes a notifier owned by owner, and that runs exit.
 */
#include "dialogs/ExitOnSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <cerrno>

namespace dialogs {
namespace {

int gSignalPipe[2] = {-1, -1};

void OnSignal(int) {
    // Nothing but a byte down the pipe: nothing else is safe in a signal handler.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(gSignalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void ExitOnSignals(QObject& owner, std::function<void()> exit) {
    // A pipe already made is used again. If none can be made, the signals keep their former
    // handling.
    if (gSignalPipe[0] < 0 && pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &owner);
    QObject::connect(notifier, &QSocketNotifier::activated, &owner, [exit = std::move(exit)] {
        char drain[16];
        // Empties the pipe, so signals that arrived close together lead to one exit call; the
        // non-blocking read ends the loop.
        while (read(gSignalPipe[0], drain, sizeof drain) > 0) {
        }
        exit();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
}

}  // namespace dialogs
