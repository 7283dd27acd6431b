// Files as the programs use them: images read in binary, records appended durably, the
// same-file test, and the few facts of the host (its name, local and UTC time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace platform {

enum class PathKind { Missing, File, Folder, Other, Unreachable };
struct PathState {
    PathKind kind = PathKind::Missing;
    uint64_t size = 0;  // of a file
};
// What a name is now, links followed. Unreachable: it may be there, but a folder on the
// way may not be entered.
PathState LookAt(const std::string& path);

// A plain file read from start to end, in binary (no line-end or end-of-file translation).
// Opening never waits: a pipe of that name is no file.
class InputFile {
  public:
    enum class Opened { Ok, CannotOpen, NotAFile };

    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    Opened Open(const std::string& path);
    // The count; 0 at the end; -1 after a read error.
    long Read(void* buffer, std::size_t max);

  private:
    int descriptor_ = -1;
};

// A file appended to: each Write lands at its end as one piece, Sync puts it on the disk.
// Errors are the system's error numbers (0: none); ErrorText gives their words.
class AppendFile {
  public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Opens (creating it) for appending.
    int Open(const std::string& path);
    bool IsOpen() const { return descriptor_ >= 0; }
    bool IsPlainFile() const;
    // Every byte, or the error of the write that stopped; written tells how far it came.
    int Write(const std::string& bytes, std::size_t& written);
    // Waits until the file's bytes are on the disk (0 too for a device that has no disk).
    int Sync();
    // The size of a plain file now; nothing for a device or on an error.
    std::optional<uint64_t> Size() const;
    // Cuts a plain file back to size bytes: 0, or the system's error.
    int CutTo(uint64_t size);
    void Close();

  private:
    int descriptor_ = -1;
};
// Puts a folder's entries (a new file's name) on the disk, where the system needs that.
int SyncFolder(const std::string& folder);
std::string ErrorText(int error);

// Whether both names are one file, by the system's own identity of files (not by name).
bool SameFile(const std::string& a, const std::string& b);

// The machine's name; empty when it has none.
std::string HostName();
// Broken-down time of a moment; nothing when the system cannot give it.
std::optional<std::tm> LocalTime(std::time_t moment);
std::optional<std::tm> UtcTime(std::time_t moment);

}  // namespace platform
