// Inside the platform layer: the system's notice that a folder's entries changed, behind
// the folder watcher (FolderWatch.h).
#pragma once

#include <memory>
#include <set>
#include <string>

namespace platform {

class FolderNotifier {
  public:
    FolderNotifier();
    ~FolderNotifier();
    FolderNotifier(const FolderNotifier&) = delete;
    FolderNotifier& operator=(const FolderNotifier&) = delete;

    // Empty when the notices can be had, else why not.
    std::string SetupError() const;
    // Watches an existing folder's entries (again: a folder made anew under an old name is
    // another folder). False when the system refuses.
    bool Watch(const std::string& folder);
    // Sleeps until something changed in a watched folder: true, with the paths the notices
    // said went away added to gone; false once Stop() was called.
    bool WaitForChanges(std::set<std::string>& gone);
    // Safe from any thread.
    void Stop();

    struct System;

  private:
    std::unique_ptr<System> system_;
};

}  // namespace platform
