#include "station/RecordsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace station {
namespace {

std::string Reason(const std::string& path, const char* what, int error) {
    return path + ": " + what + ": " + std::strerror(error);
}

// Every byte, or the errno of the write that stopped.
int WriteAll(int fd, const std::string& bytes, std::size_t& written) {
    written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

RecordsFile::~RecordsFile() {
    if (fd_ >= 0) close(fd_);
}

std::optional<std::string> RecordsFile::Open(const std::string& path) {
    std::lock_guard lock(mutex_);
    path_ = path;
    struct stat before {};
    const bool existed = stat(path.c_str(), &before) == 0;
    if (existed && S_ISDIR(before.st_mode)) return path + ": is a folder, not a records file";
    fd_ = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return Reason(path, "cannot open for appending", errno);
    if (!existed) {
        std::string folder = std::filesystem::path(path).parent_path().string();
        if (folder.empty()) folder = ".";
        const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0 || fsync(dir) != 0) {
            const int error = errno;
            if (dir >= 0) close(dir);
            close(fd_);
            fd_ = -1;
            return Reason(folder, "cannot flush the folder of the new records file", error);
        }
        close(dir);
    }
    return std::nullopt;
}

bool RecordsFile::IsOpen() const {
    std::lock_guard lock(mutex_);
    return fd_ >= 0;
}

std::optional<std::string> RecordsFile::Append(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return path_ + ": not open";
    // Where the file ended before this record: a record that goes out only in part (a full
    // disk) is cut off again, so the file only ever grows by whole lines and the next
    // record does not land on a fragment.
    struct stat before {};
    const bool sized = fstat(fd_, &before) == 0 && S_ISREG(before.st_mode);
    std::size_t written = 0;
    if (const int error = WriteAll(fd_, line + "\n", written); error != 0) {
        if (written > 0) {
            struct stat after {};
            // Only when the fragment is the file's last bytes, ours alone.
            const bool ours = sized && fstat(fd_, &after) == 0 &&
                              after.st_size == before.st_size + static_cast<off_t>(written);
            if (!ours || ftruncate(fd_, before.st_size) != 0) {
                return Reason(path_, "a part of the record is left in the file", error);
            }
            fsync(fd_);
        }
        return Reason(path_, "cannot write the record", error);
    }
    // A character device (a terminal, /dev/null) cannot be flushed and need not be.
    if (fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
        return Reason(path_, "cannot flush the record to the disk", errno);
    }
    return std::nullopt;
}

}  // namespace station
