// ReadDirectoryChangesW, overlapped, one read under way per watched folder; the watcher's
// thread sleeps on their events and the stop event, so nothing spins.
#include "platform/FolderNotifier.h"

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win32/Wide.h"

namespace platform {
namespace {

// Sizes and write times are left out, so a file that merely grows does not wake the watcher.
constexpr DWORD kFolderEvents = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SECURITY;

// A folder's handle with its read under way. Windows writes into overlapped and buffer until that
// read ends, so the object must not move, which is why the map holds it by pointer.
struct WatchedFolder {
    std::string folder;
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    OVERLAPPED overlapped{};
    // ReadDirectoryChangesW wants a buffer aligned to a DWORD.
    alignas(DWORD) char buffer[16384];

    ~WatchedFolder() {
        if (handle != INVALID_HANDLE_VALUE) {
            CancelIo(handle);
            CloseHandle(handle);
        }
        if (event != nullptr) CloseHandle(event);
    }
    // Starts the next read, for the folder itself and not its subfolders. It reuses the buffer, so
    // the notices of the read before must have been taken out first.
    bool Issue() {
        ResetEvent(event);
        overlapped = OVERLAPPED{};
        overlapped.hEvent = event;
        return ReadDirectoryChangesW(handle, buffer, sizeof buffer, FALSE, kFolderEvents, nullptr,
                                     &overlapped, nullptr) != 0;
    }
};

std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' || folder.back() == '\\' ? folder + name
                                                                           : folder + "/" + name;
}

}  // namespace

struct FolderNotifier::System {
    HANDLE stop = nullptr;
    HANDLE rewatch = nullptr;  // a folder was added: the waiter takes the new list
    std::string setupError;
    std::mutex mutex;
    // Watch adds entries; WaitForChanges and the destructor remove them. WaitForChanges uses its
    // pointers after it has let go of the mutex, so it must run on one thread at a time.
    std::map<std::string, std::unique_ptr<WatchedFolder>> folders;
};

FolderNotifier::FolderNotifier() : system_(std::make_unique<System>()) {
    // Manual reset: once Stop has set it, it stays set, and later calls of WaitForChanges return
    // false too.
    system_->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Auto reset: the wait that sees it also clears it, so one added folder makes the waiter
    // rebuild its list once.
    system_->rewatch = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (system_->stop == nullptr || system_->rewatch == nullptr)
        system_->setupError = SystemErrorText(GetLastError());
}

FolderNotifier::~FolderNotifier() {
    system_->folders.clear();
    if (system_->stop != nullptr) CloseHandle(system_->stop);
    if (system_->rewatch != nullptr) CloseHandle(system_->rewatch);
}

std::string FolderNotifier::SetupError() const {
    return system_->setupError;
}

bool FolderNotifier::Watch(const std::string& folder) {
    std::lock_guard lock(system_->mutex);
    if (system_->folders.count(folder) != 0) return true;
    // One wait takes at most 64 handles, and stop and rewatch use two of them, which leaves room
    // for 62 folders.
    if (system_->folders.size() >= MAXIMUM_WAIT_OBJECTS - 2) return false;
    auto watched = std::make_unique<WatchedFolder>();
    watched->folder = folder;
    watched->handle =
        CreateFileW(Widen(folder).c_str(), FILE_LIST_DIRECTORY,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    watched->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The first read starts before the folder enters the map, so the waiter meets no entry without
    // one. On failure the unique_ptr closes what was opened.
    if (watched->handle == INVALID_HANDLE_VALUE || watched->event == nullptr || !watched->Issue())
        return false;
    system_->folders[folder] = std::move(watched);
    SetEvent(system_->rewatch);
    return true;
}

void FolderNotifier::Stop() {
    SetEvent(system_->stop);
}

// True means something changed and the caller should look again; gone gains the paths known to
// have left. False means Stop was called or the wait itself failed.
bool FolderNotifier::WaitForChanges(std::set<std::string>& gone) {
    for (;;) {
        // The order fixes the meaning of the result: 0 is stop, 1 is rewatch, and folders start at
        // 2, so result 4 is watched[2]. When several are set the lowest index is returned, so stop
        // comes first.
        std::vector<HANDLE> handles{system_->stop, system_->rewatch};
        std::vector<WatchedFolder*> watched;
        {
            std::lock_guard lock(system_->mutex);
            for (auto& [name, folder] : system_->folders) {
                handles.push_back(folder->event);
                watched.push_back(folder.get());
            }
        }
        const DWORD result = WaitForMultipleObjects(static_cast<DWORD>(handles.size()),
                                                    handles.data(), FALSE, INFINITE);
        if (result == WAIT_OBJECT_0 || result == WAIT_FAILED) return false;
        if (result == WAIT_OBJECT_0 + 1) continue;
        WatchedFolder* folder = watched[result - WAIT_OBJECT_0 - 2];
        DWORD got = 0;
        const bool read =
            GetOverlappedResult(folder->handle, &folder->overlapped, &got, FALSE) != 0;
        // got 0: more changed than the buffer held; the look that follows finds it all.
        for (DWORD at = 0; read && got > 0;) {
            const auto* notice =
                reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(folder->buffer + at);
            if (notice->Action == FILE_ACTION_REMOVED ||
                notice->Action == FILE_ACTION_RENAMED_OLD_NAME) {
                // FileNameLength counts bytes, and the name has no terminator: 22 bytes are 11
                // characters.
                const std::wstring name(notice->FileName, notice->FileNameLength / sizeof(wchar_t));
                gone.insert(Join(folder->folder, Narrow(name)));
            }
            if (notice->NextEntryOffset == 0) break;
            // The offset counts from the present notice, not from the start of the buffer.
            at += notice->NextEntryOffset;
        }
        if (!read || !folder->Issue()) {
            // The folder itself went: it is watched again, through an ancestor, by the look.
            gone.insert(folder->folder);
            std::lock_guard lock(system_->mutex);
            system_->folders.erase(folder->folder);
        }
        return true;
    }
}

}  // namespace platform
