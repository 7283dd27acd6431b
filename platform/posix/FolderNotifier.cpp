// One inotify descriptor for every watched folder; the watcher's thread sleeps in poll() on
// it, so nothing spins.
#include "platform/FolderNotifier.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

namespace platform {
namespace {

// Entries that come and go, and the folder itself going: each only means "look again".
constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                   IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace

struct FolderNotifier::System {
    int inotifyFd = -1;
    int stopFd = -1;
    std::string setupError;
    std::mutex mutex;
    std::map<int, std::string> watches;  // inotify watch -> folder
};

FolderNotifier::FolderNotifier() : system_(std::make_unique<System>()) {
    system_->inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (system_->inotifyFd < 0) system_->setupError = std::strerror(errno);
    system_->stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (system_->stopFd < 0) system_->setupError = std::strerror(errno);
}

FolderNotifier::~FolderNotifier() {
    if (system_->inotifyFd >= 0) close(system_->inotifyFd);
    if (system_->stopFd >= 0) close(system_->stopFd);
}

std::string FolderNotifier::SetupError() const {
    return system_->setupError;
}

bool FolderNotifier::Watch(const std::string& folder) {
    if (system_->inotifyFd < 0) return false;
    // For a folder watched already the kernel hands back the same watch.
    const int wd = inotify_add_watch(system_->inotifyFd, folder.c_str(), kFolderEvents);
    if (wd < 0) return false;
    std::lock_guard lock(system_->mutex);
    system_->watches[wd] = folder;
    return true;
}

void FolderNotifier::Stop() {
    const uint64_t one = 1;
    while (write(system_->stopFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

bool FolderNotifier::WaitForChanges(std::set<std::string>& gone) {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{system_->inotifyFd, POLLIN, 0}, {system_->stopFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (fds[1].revents != 0) return false;
        break;
    }
    for (;;) {
        const ssize_t n = read(system_->inotifyFd, buffer, sizeof buffer);
        if (n <= 0) break;
        std::lock_guard lock(system_->mutex);
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            const auto watch = system_->watches.find(event->wd);
            if (watch != system_->watches.end()) {
                if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0 && event->len > 0) {
                    gone.insert(Join(watch->second, event->name));
                }
                if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0)
                    gone.insert(watch->second);
                // The kernel dropped the watch (its folder went): a new one is set up by
                // the next look.
                if ((event->mask & IN_IGNORED) != 0) system_->watches.erase(watch);
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return true;
}

}  // namespace platform
