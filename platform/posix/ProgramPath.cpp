/*
 * Gives the running executable's path, from an installed ProgramLocation if there is one, else
 * from the /proc/self/exe link.
 */
#include "platform/ProgramPath.h"

#include <unistd.h>

#include <atomic>

namespace platform {
namespace {

std::atomic<const ProgramLocation*> gLocation{nullptr};

}  // namespace

std::string ProgramPath() {
    if (const ProgramLocation* location = gLocation.load()) return location->Path();
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    // readlink truncates silently, so a result filling all 4096 bytes counts as failure.
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) {
        return {};
    }
    path.resize(static_cast<std::size_t>(n));
    return path;
}

void UseProgramLocation(const ProgramLocation* location) {
    gLocation.store(location);
}

}  // namespace platform
