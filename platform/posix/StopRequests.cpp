// There is no signal handler at all: the signals are blocked and taken from a signalfd by a
// thread of our own, which may then do what no handler may.
#include "platform/StopRequests.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

#include "platform/ShutdownRequest.h"

namespace platform {

struct StopRequests::Watcher {
    int signalFd = -1;
    int quitFd = -1;
    std::thread thread;
};

namespace {

void Watch(StopRequests::Watcher& watcher, std::atomic<int>& received, int insistStatus) {
    for (;;) {
        pollfd fds[2] = {{watcher.signalFd, POLLIN, 0}, {watcher.quitFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        signalfd_siginfo info{};
        if (read(watcher.signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
            continue;
        const int signo = static_cast<int>(info.ssi_signo);
        // A hang-up often comes twice (from the kernel and from the shell that loses its
        // terminal): that is no user insisting, and the port is still to be restored.
        if (signo == SIGHUP && received.load() != 0) continue;
        if (received.exchange(signo) != 0) {
            // The user insists: whatever is still running is not worth waiting for.
            _exit(insistStatus);
        }
        RequestShutdown();
    }
}

}  // namespace

StopRequests::StopRequests(int insistStatus) : watcher_(std::make_unique<Watcher>()) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // An SSH connection that drops sends SIGHUP: the run stops as after Ctrl-C.
    sigaddset(&stop, SIGHUP);
    // Blocked for this thread and every thread started after it: one that took a signal the
    // default way would kill the process with the ports' settings unrestored.
    if (pthread_sigmask(SIG_BLOCK, &stop, nullptr) != 0) return;
    // Output to a closed pipe (a script's head -1) must end in an error, not in death.
    signal(SIGPIPE, SIG_IGN);
    watcher_->signalFd = signalfd(-1, &stop, SFD_CLOEXEC);
    watcher_->quitFd = eventfd(0, EFD_CLOEXEC);
    if (watcher_->signalFd < 0 || watcher_->quitFd < 0) return;
    watcher_->thread =
        std::thread([this, insistStatus] { Watch(*watcher_, received_, insistStatus); });
}

StopRequests::~StopRequests() {
    if (watcher_->thread.joinable()) {
        const uint64_t one = 1;
        while (write(watcher_->quitFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
        watcher_->thread.join();
    }
    if (watcher_->signalFd >= 0) close(watcher_->signalFd);
    if (watcher_->quitFd >= 0) close(watcher_->quitFd);
}

bool StopRequests::Ok() const {
    return watcher_->signalFd >= 0;
}

}  // namespace platform
