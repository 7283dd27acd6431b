// Ctrl-C, Ctrl-Break and the console being closed (or the session ending) reach a handler
// that the system calls on a thread of its own, where RequestShutdown may take its locks.
#include "platform/StopRequests.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "platform/ShutdownRequest.h"

namespace platform {

struct StopRequests::Watcher {
    std::atomic<int>* received = nullptr;
    int insistStatus = 0;
    bool installed = false;
};

namespace {

std::atomic<StopRequests::Watcher*> gWatcher{nullptr};

BOOL WINAPI OnConsoleEvent(DWORD event) {
    StopRequests::Watcher* watcher = gWatcher.load();
    if (watcher == nullptr) return FALSE;
    // The numbers the requests are told by, beside Linux's signals: 2 as SIGINT for Ctrl-C
    // and Ctrl-Break, 1 as SIGHUP for a console that goes.
    const int request = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 2 : 1;
    if (request == 1 && watcher->received->load() != 0) return TRUE;
    if (watcher->received->exchange(request) != 0) {
        // The user insists: whatever is still running is not worth waiting for.
        std::_Exit(watcher->insistStatus);
    }
    RequestShutdown();
    if (request == 1) {
        // The system ends the process once this handler returns: give the job the time it
        // takes to restore its port (the system allows a few seconds).
        Sleep(2000);
    }
    return TRUE;
}

}  // namespace

StopRequests::StopRequests(int insistStatus) : watcher_(std::make_unique<Watcher>()) {
    watcher_->received = &received_;
    watcher_->insistStatus = insistStatus;
    gWatcher.store(watcher_.get());
    watcher_->installed = SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
}

StopRequests::~StopRequests() {
    if (watcher_->installed) SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    gWatcher.store(nullptr);
}

bool StopRequests::Ok() const {
    return watcher_->installed;
}

}  // namespace platform
