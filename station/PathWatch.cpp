#include "station/PathWatch.h"

#include <dirent.h>
#include <fnmatch.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <utility>

namespace station {
namespace {

// Entries that come and go, and the folder itself going: each only means "look again".
constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                   IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string FolderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? std::string("/") : folder;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folder itself, or the nearest ancestor that exists now.
std::string DeepestExisting(std::string folder) {
    while (!IsFolder(folder)) {
        const std::string up = FolderOf(folder);
        if (up == folder) break;
        folder = up;
    }
    return folder;
}

std::vector<std::string> MatchesIn(const std::string& folder, const std::string& namePattern) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (fnmatch(namePattern.c_str(), name.c_str(), FNM_PERIOD) == 0) names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace

PathWatch::PathWatch(Listener& listener) : listener_(listener) {
    inotifyFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd_ < 0) setupError_ = std::strerror(errno);
    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) setupError_ = std::strerror(errno);
}

PathWatch::~PathWatch() {
    Stop();
    if (inotifyFd_ >= 0) close(inotifyFd_);
    if (stopFd_ >= 0) close(stopFd_);
}

bool PathWatch::Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

std::vector<std::string> PathWatch::GlobNow(const std::string& pattern) {
    const std::string folder = FolderOf(pattern);
    std::vector<std::string> paths;
    for (const std::string& name :
         MatchesIn(folder, std::filesystem::path(pattern).filename().string())) {
        paths.push_back(Join(folder, name));
    }
    return paths;
}

bool PathWatch::AddPath(const std::string& path) {
    std::lock_guard lock(mutex_);
    folders_.insert(FolderOf(path));
    // Armed before the look, so that no change after the look goes unseen.
    Arm();
    const bool present = Exists(path);
    paths_[path] = present;
    return present;
}

std::vector<std::string> PathWatch::AddGlob(const std::string& pattern) {
    std::lock_guard lock(mutex_);
    Glob glob;
    glob.folder = FolderOf(pattern);
    glob.namePattern = std::filesystem::path(pattern).filename().string();
    folders_.insert(glob.folder);
    Arm();
    std::vector<std::string> matches;
    for (const std::string& name : MatchesIn(glob.folder, glob.namePattern)) {
        glob.seen.insert(name);
        matches.push_back(Join(glob.folder, name));
    }
    globs_[pattern] = std::move(glob);
    return matches;
}

bool PathWatch::Ok(std::string& error) const {
    if (inotifyFd_ >= 0 && stopFd_ >= 0) return true;
    error = "cannot watch the port folders: " + setupError_;
    return false;
}

void PathWatch::Start() {
    if (inotifyFd_ < 0 || stopFd_ < 0 || thread_.joinable()) return;
    thread_ = std::thread([this] { Run(); });
}

void PathWatch::Stop() {
    if (!thread_.joinable()) return;
    const uint64_t one = 1;
    while (write(stopFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
}

void PathWatch::Arm() {
    if (inotifyFd_ < 0) return;
    for (const std::string& folder : folders_) {
        // A watch set on an ancestor sees only what is made in it from then on: a folder
        // below it made before the watch (udev makes serial/, then by-id/, then the link)
        // would go unseen. So after each watch, look again for a deeper folder, until the
        // deepest one there is watched.
        std::string existing = DeepestExisting(folder);
        for (int depth = 0; depth < 64; ++depth) {
            // Added every time, not only when the name is new to us: a folder made again under
            // the same name is another folder, whose old watch the kernel has not yet said it
            // dropped; for a folder watched already the kernel hands back the same watch.
            const int wd = inotify_add_watch(inotifyFd_, existing.c_str(), kFolderEvents);
            if (wd < 0) break;
            watches_[wd] = existing;
            const std::string deeper = DeepestExisting(folder);
            if (deeper == existing) break;
            existing = deeper;
        }
    }
}

namespace {

// A path lies in (or is) a name the events said went away.
bool WentAway(const std::string& path, const std::set<std::string>& gone) {
    for (const std::string& name : gone) {
        if (path == name || path.rfind(name + "/", 0) == 0) return true;
    }
    return false;
}

}  // namespace

void PathWatch::Look(const std::set<std::string>& gone) {
    std::vector<std::pair<std::string, bool>> changed;
    std::vector<std::pair<std::string, std::string>> matched;
    {
        std::lock_guard lock(mutex_);
        Arm();
        for (auto& [pattern, glob] : globs_) {
            for (const std::string& name : MatchesIn(glob.folder, glob.namePattern)) {
                if (glob.seen.insert(name).second) matched.emplace_back(pattern, Join(glob.folder, name));
            }
        }
        for (auto& [path, present] : paths_) {
            const bool now = Exists(path);
            // Gone and back before this look (a by-id link made again, the adapter plugged
            // in again while the lane was busy): both are told, or the return would be lost.
            if (now && present && WentAway(path, gone)) changed.emplace_back(path, false);
            if (now != present || (now && WentAway(path, gone))) changed.emplace_back(path, now);
            present = now;
        }
    }
    for (const auto& [pattern, path] : matched) listener_.GlobMatched(pattern, path);
    for (const auto& [path, present] : changed) listener_.PathChanged(path, present);
    listener_.FolderChanged();
}

void PathWatch::Run() {
    // Whatever changed between the adds and this thread's start.
    Look({});
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        std::set<std::string> gone;
        for (;;) {
            const ssize_t n = read(inotifyFd_, buffer, sizeof buffer);
            if (n <= 0) break;
            std::lock_guard lock(mutex_);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const auto watch = watches_.find(event->wd);
                if (watch != watches_.end()) {
                    if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0 && event->len > 0) {
                        gone.insert(Join(watch->second, event->name));
                    }
                    if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0) gone.insert(watch->second);
                    // The kernel dropped the watch (its folder went): a new one is set up
                    // by the look.
                    if ((event->mask & IN_IGNORED) != 0) watches_.erase(watch);
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        Look(gone);
    }
}

}  // namespace station
