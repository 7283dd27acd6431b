#include "platform/FolderWatch.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "platform/FolderNotifier.h"

namespace platform {
namespace {

std::string FolderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? std::string("/") : folder;
}

bool IsFolder(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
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
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (GlobMatches(namePattern, name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// One piece of a bracket expression at pattern[at] (just past the '['): whether c is in it;
// at moves past the closing ']'. False with at unchanged when there is no closing ']'.
bool InBracket(const std::string& pattern, std::size_t& at, char c, bool& closed) {
    std::size_t i = at;
    const bool negate = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negate) ++i;
    bool found = false;
    bool first = true;
    while (i < pattern.size() && (first || pattern[i] != ']')) {
        first = false;
        char low = pattern[i];
        if (low == '\\' && i + 1 < pattern.size()) low = pattern[++i];
        char high = low;
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            high = pattern[i + 2];
            if (high == '\\' && i + 3 < pattern.size()) high = pattern[i + 3], ++i;
            i += 2;
        }
        found |= low <= c && c <= high;
        ++i;
    }
    closed = i < pattern.size();
    if (!closed) return false;
    at = i + 1;
    return found != negate;
}

bool MatchFrom(const std::string& pattern, std::size_t p, const std::string& name, std::size_t n) {
    while (p < pattern.size()) {
        const char c = pattern[p];
        if (c == '*') {
            while (p < pattern.size() && pattern[p] == '*') ++p;
            for (std::size_t k = n; k <= name.size(); ++k) {
                if (MatchFrom(pattern, p, name, k)) return true;
            }
            return false;
        }
        if (n >= name.size()) return false;
        if (c == '?') {
            ++p;
        } else if (c == '[') {
            std::size_t at = p + 1;
            bool closed = false;
            const bool in = InBracket(pattern, at, name[n], closed);
            if (closed) {
                if (!in) return false;
                p = at;
            } else {
                // A '[' without its ']' stands for itself, as the shell has it.
                if (name[n] != '[') return false;
                ++p;
            }
        } else {
            const char literal = c == '\\' && p + 1 < pattern.size() ? pattern[++p] : c;
            if (name[n] != literal) return false;
            ++p;
        }
        ++n;
    }
    return n == name.size();
}

}  // namespace

bool GlobMatches(const std::string& pattern, const std::string& name) {
    // A hidden name is matched only by a pattern that names its period.
    if (!name.empty() && name.front() == '.' && (pattern.empty() || pattern.front() != '.')) {
        return false;
    }
    return MatchFrom(pattern, 0, name, 0);
}

FolderWatch::FolderWatch(Listener& listener)
    : listener_(listener), notifier_(std::make_unique<FolderNotifier>()) {}

FolderWatch::~FolderWatch() {
    Stop();
}

bool FolderWatch::Exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

std::vector<std::string> FolderWatch::GlobNow(const std::string& pattern) {
    const std::string folder = FolderOf(pattern);
    std::vector<std::string> paths;
    for (const std::string& name :
         MatchesIn(folder, std::filesystem::path(pattern).filename().string())) {
        paths.push_back(Join(folder, name));
    }
    return paths;
}

bool FolderWatch::AddPath(const std::string& path) {
    std::lock_guard lock(mutex_);
    folders_.insert(FolderOf(path));
    // Armed before the look, so that no change after the look goes unseen.
    Arm();
    const bool present = Exists(path);
    paths_[path] = present;
    return present;
}

std::vector<std::string> FolderWatch::AddGlob(const std::string& pattern) {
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

bool FolderWatch::Ok(std::string& error) const {
    const std::string why = notifier_->SetupError();
    if (why.empty()) return true;
    error = "cannot watch the port folders: " + why;
    return false;
}

void FolderWatch::Start() {
    if (!notifier_->SetupError().empty() || thread_.joinable()) return;
    thread_ = std::thread([this] { Run(); });
}

void FolderWatch::Stop() {
    if (!thread_.joinable()) return;
    notifier_->Stop();
    thread_.join();
}

void FolderWatch::Arm() {
    if (!notifier_->SetupError().empty()) return;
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
            if (!notifier_->Watch(existing)) break;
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

void FolderWatch::Look(const std::set<std::string>& gone) {
    std::vector<std::pair<std::string, bool>> changed;
    std::vector<std::pair<std::string, std::string>> matched;
    {
        std::lock_guard lock(mutex_);
        Arm();
        for (auto& [pattern, glob] : globs_) {
            for (const std::string& name : MatchesIn(glob.folder, glob.namePattern)) {
                if (glob.seen.insert(name).second)
                    matched.emplace_back(pattern, Join(glob.folder, name));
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

void FolderWatch::Run() {
    // Whatever changed between the adds and this thread's start.
    Look({});
    for (;;) {
        std::set<std::string> gone;
        if (!notifier_->WaitForChanges(gone)) return;
        Look(gone);
    }
}

}  // namespace platform
