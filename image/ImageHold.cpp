#include "image/ImageHold.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

namespace image {
namespace {

struct Holds {
    std::mutex mutex;
    int open = 0;
    std::map<std::string, std::shared_ptr<const std::string>> kept;
};

Holds& TheHolds() {
    static Holds holds;
    return holds;
}

}  // namespace

// Non-blocking and plain files only: a pipe by that name would hold the job at its open, a
// device would never end.
std::shared_ptr<const std::string> ReadImageBytes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    auto bytes = std::make_shared<std::string>();
    bytes->reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    bool failed = false;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failed = true;
        if (got <= 0) break;
        bytes->append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (failed) return nullptr;
    return bytes;
}

ImageHold::ImageHold() {
    Holds& holds = TheHolds();
    std::lock_guard lock(holds.mutex);
    ++holds.open;
}

ImageHold::~ImageHold() {
    Holds& holds = TheHolds();
    std::lock_guard lock(holds.mutex);
    if (--holds.open == 0) holds.kept.clear();
}

std::shared_ptr<const std::string> HeldImageBytes(const std::string& path) {
    Holds& holds = TheHolds();
    std::lock_guard lock(holds.mutex);
    if (holds.open == 0 || path.empty()) return nullptr;
    if (const auto kept = holds.kept.find(path); kept != holds.kept.end()) return kept->second;
    // Read under the lock: two lanes asking at once get one read and the same bytes.
    std::shared_ptr<const std::string> bytes = ReadImageBytes(path);
    if (bytes) holds.kept.emplace(path, bytes);
    return bytes;
}

std::optional<uint64_t> ImageSize(const std::string& path) {
    if (const auto held = HeldImageBytes(path)) return held->size();
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<uint64_t>(info.st_size);
}

}  // namespace image
