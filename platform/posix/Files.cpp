/*
 * Wraps the POSIX file calls: looking at a path, reading a whole file, appending to one with flush
 * and cut-back, and a few system queries. InputFile and AppendFile each own one descriptor, with
 * -1 for none, and close it when they go. Failures come back as values: an enum, an errno number,
 * an empty optional or an empty string.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

PathState LookAt(const std::string& path) {
    PathState state;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // ENOTDIR means that a parent in the path is no folder, so nothing can be there. Other
        // errors, such as EACCES, leave open whether something exists.
        state.kind =
            errno == ENOENT || errno == ENOTDIR ? PathKind::Missing : PathKind::Unreachable;
        return state;
    }
    if (S_ISREG(info.st_mode)) {
        state.kind = PathKind::File;
        state.size = static_cast<uint64_t>(info.st_size);
    } else {
        state.kind = S_ISDIR(info.st_mode) ? PathKind::Folder : PathKind::Other;
    }
    return state;
}

InputFile::~InputFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

InputFile::Opened InputFile::Open(const std::string& path) {
    // Non-blocking, so that a pipe by that name cannot hold the program at its open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Opened::CannotOpen;
    struct stat info {};
    // Only files are read whole; a pipe or a device would never end.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Opened::NotAFile;
    }
    // The earlier file is closed only once the new one has passed its checks, so a failed Open
    // leaves it readable.
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = fd;
    return Opened::Ok;
}

long InputFile::Read(void* buffer, std::size_t max) {
    if (descriptor_ < 0) return -1;
    for (;;) {
        const ssize_t got = ::read(descriptor_, buffer, max);
        // A signal that interrupts the read before any byte came is no error, so the read is tried
        // again.
        if (got < 0 && errno == EINTR) continue;
        return static_cast<long>(got);
    }
}

AppendFile::~AppendFile() {
    Close();
}

int AppendFile::Open(const std::string& path) {
    // Closing first means that a failed Open leaves no file open, unlike InputFile::Open.
    Close();
    descriptor_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    return descriptor_ < 0 ? errno : 0;
}

bool AppendFile::IsPlainFile() const {
    struct stat info {};
    return descriptor_ >= 0 && ::fstat(descriptor_, &info) == 0 && S_ISREG(info.st_mode);
}

int AppendFile::Write(const std::string& bytes, std::size_t& written) {
    // After an error written still tells how much got in: if 60 of 100 bytes fit before the disk
    // is full, the result is ENOSPC with written at 60.
    written = 0;
    if (descriptor_ < 0) return EBADF;
    while (written < bytes.size()) {
        const ssize_t n = ::write(descriptor_, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // Without this a write that takes nothing would repeat the loop for ever.
        if (n == 0) return EIO;
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

int AppendFile::Sync() {
    if (descriptor_ < 0) return EBADF;
    // A character device (a terminal, /dev/null) cannot be flushed and need not be.
    if (::fsync(descriptor_) != 0 && errno != EINVAL && errno != EROFS) return errno;
    return 0;
}

std::optional<uint64_t> AppendFile::Size() const {
    struct stat info {};
    if (descriptor_ < 0 || ::fstat(descriptor_, &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(info.st_size);
}

int AppendFile::CutTo(uint64_t size) {
    if (descriptor_ < 0) return EBADF;
    // The file was opened with O_APPEND, so the next Write continues at the new end.
    return ::ftruncate(descriptor_, static_cast<off_t>(size)) != 0 ? errno : 0;
}

void AppendFile::Close() {
    if (descriptor_ >= 0) ::close(descriptor_);
    // Marks the file closed, so that a second Close, or the destructor after it, does not close a
    // reused number.
    descriptor_ = -1;
}

int SyncFolder(const std::string& folder) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno;
    // The error is taken before close, which may change errno.
    const int error = ::fsync(dir) != 0 ? errno : 0;
    ::close(dir);
    return error;
}

std::string ErrorText(int error) {
    return std::strerror(error);
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    // Device and inode together identify a file, so two links to it match. A path that cannot be
    // looked at matches nothing, not even itself.
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string HostName() {
    char name[256] = "";
    // The last byte is held back and stays zero, so a cut-off name still ends properly.
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::optional<std::tm> LocalTime(std::time_t moment) {
    std::tm parts{};
    if (localtime_r(&moment, &parts) == nullptr) return std::nullopt;
    return parts;
}

std::optional<std::tm> UtcTime(std::time_t moment) {
    std::tm parts{};
    if (gmtime_r(&moment, &parts) == nullptr) return std::nullopt;
    return parts;
}

}  // namespace platform
