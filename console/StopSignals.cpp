#include "console/StopSignals.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "console/ExitStatus.h"
#include "platform/ShutdownRequest.h"

namespace console {

StopSignals::StopSignals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // An SSH connection that drops sends SIGHUP: the run stops as after Ctrl-C.
    sigaddset(&stop, SIGHUP);
    if (pthread_sigmask(SIG_BLOCK, &stop, nullptr) != 0) return;
    // Output to a closed pipe (a script's head -1) must end in an error, not in death.
    signal(SIGPIPE, SIG_IGN);
    signalFd_ = signalfd(-1, &stop, SFD_CLOEXEC);
    quitFd_ = eventfd(0, EFD_CLOEXEC);
    if (signalFd_ < 0 || quitFd_ < 0) return;
    watcher_ = std::thread([this] { Watch(); });
}

StopSignals::~StopSignals() {
    if (watcher_.joinable()) {
        const uint64_t one = 1;
        while (write(quitFd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        watcher_.join();
    }
    if (signalFd_ >= 0) close(signalFd_);
    if (quitFd_ >= 0) close(quitFd_);
}

void StopSignals::Watch() {
    for (;;) {
        pollfd fds[2] = {{signalFd_, POLLIN, 0}, {quitFd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        signalfd_siginfo info{};
        if (read(signalFd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
        const int signo = static_cast<int>(info.ssi_signo);
        // A hang-up often comes twice (from the kernel and from the shell that loses its
        // terminal): that is no user insisting, and the port is still to be restored.
        if (signo == SIGHUP && received_.load() != 0) continue;
        if (received_.exchange(signo) != 0) {
            // The user insists: whatever is still running is not worth waiting for.
            _exit(kExitInterrupted);
        }
        platform::RequestShutdown();
    }
}

}  // namespace console
