// Which port paths exist, told as they come and go: a USB adapter plugged in or pulled out,
// udev's /dev/serial/by-id link coming up or going away. The system's notices (inotify on
// Linux, ReadDirectoryChangesW on Windows) watch the folders the paths lie in; a thread of
// its own sleeps on them, so nothing spins.
//
// A folder that does not exist yet (/dev/serial/by-id has no entries, and udev removes it,
// while no USB adapter is plugged in) is watched through its deepest existing ancestor,
// and the watch moves down as the folders appear. After every batch of events each watched
// path is looked at again by their state, links followed: a link whose device is gone
// counts as absent. The events say "look again", and which names went away, so that a path
// gone and back within one batch is told as both; an overflowed event queue loses no path
// that is there or not there either.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class FolderNotifier;

class FolderWatch {
  public:
    // Called on the watcher's thread, which holds no lock of the watch while it calls.
    class Listener {
      public:
        virtual ~Listener() = default;
        // A watched path came or went.
        virtual void PathChanged(const std::string& path, bool present) = 0;
        // A name in a glob's folder that matches it and was not seen before.
        virtual void GlobMatched(const std::string& pattern, const std::string& path) = 0;
        // Something changed in a watched folder (also a device's owner or mode, which udev
        // sets just after the device appears): a lane waiting for access may try again.
        virtual void FolderChanged() {}
    };

    explicit FolderWatch(Listener& listener);
    ~FolderWatch();  // stops the thread
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Watches the folder of path. Returns whether the path is there now; from here on every
    // change is told to the listener.
    bool AddPath(const std::string& path);
    // Watches the folder of a pattern whose last part holds the wildcards (*, ? and [...],
    // as the shell has them; a leading period is matched only by a period). The
    // matches there now, sorted; later matches are told to the listener.
    std::vector<std::string> AddGlob(const std::string& pattern);

    // False with the reason when the system's notices cannot be had.
    bool Ok(std::string& error) const;
    // Starts the watcher's thread (when Ok).
    void Start();
    void Stop();

    // Whether the path exists now (links followed).
    static bool Exists(const std::string& path);
    // The matches of a pattern now, sorted.
    static std::vector<std::string> GlobNow(const std::string& pattern);

  private:
    struct Glob {
        std::string folder;
        std::string namePattern;
        std::set<std::string> seen;
    };

    void Run();
    // Under mutex_: watches the deepest existing folder on the way to each target folder.
    void Arm();
    // Looks at every path and glob again; gone: the paths the events said went away.
    void Look(const std::set<std::string>& gone);

    Listener& listener_;
    std::unique_ptr<FolderNotifier> notifier_;
    std::thread thread_;

    std::mutex mutex_;
    std::map<std::string, bool> paths_;  // path -> present
    std::map<std::string, Glob> globs_;  // pattern -> its folder and the names seen
    std::set<std::string> folders_;      // the folders the targets lie in
};

// Whether name matches a glob's last part (*, ?, [...] with ! or ^ and ranges, \ quoting);
// a leading period only by a period.
bool GlobMatches(const std::string& pattern, const std::string& name);

}  // namespace platform
