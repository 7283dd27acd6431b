#include "image/ImageHold.h"

#include <map>
#include <mutex>

#include "platform/Files.h"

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

// Plain files only, in binary: a pipe by that name would hold the job at its open, a device
// would never end, and a text-mode read would drop CR and stop at a DOS end-of-file mark.
std::shared_ptr<const std::string> ReadImageBytes(const std::string& path) {
    platform::InputFile file;
    if (file.Open(path) != platform::InputFile::Opened::Ok) return nullptr;
    auto bytes = std::make_shared<std::string>();
    if (const platform::PathState state = platform::LookAt(path);
        state.kind == platform::PathKind::File) {
        bytes->reserve(static_cast<std::size_t>(state.size));
    }
    char buffer[65536];
    for (;;) {
        const long got = file.Read(buffer, sizeof buffer);
        if (got < 0) return nullptr;
        if (got == 0) break;
        bytes->append(buffer, static_cast<std::size_t>(got));
    }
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
    if (path.empty()) return std::nullopt;
    const platform::PathState state = platform::LookAt(path);
    if (state.kind != platform::PathKind::File) return std::nullopt;
    return state.size;
}

}  // namespace image
