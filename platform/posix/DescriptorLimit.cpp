/*
 * Raises the soft limit on open descriptors to the hard limit and reports both, with the count of
 * descriptors open now. A step that fails leaves its fields as they stood, so the caller still
 * gets a result.
 */
#include "platform/DescriptorLimit.h"

#include <sys/resource.h>

#include <filesystem>
#include <fstream>

namespace platform {
namespace {

// An unlimited hard limit still stops at the kernel's own ceiling per process.
rlim_t KernelCeiling() {
    std::ifstream file("/proc/sys/fs/nr_open");
    unsigned long long ceiling = 0;
    if (file >> ceiling && ceiling > 0) return static_cast<rlim_t>(ceiling);
    // Also taken when the file gives 0 or no number.
    return 1048576;
}

}  // namespace

DescriptorLimit RaiseDescriptorLimit() {
    DescriptorLimit limit;
    rlimit current {};
    if (getrlimit(RLIMIT_NOFILE, &current) != 0) return limit;
    limit.before = limit.now = current.rlim_cur;
    limit.hard = current.rlim_max == RLIM_INFINITY ? KernelCeiling() : current.rlim_max;
    if (current.rlim_cur != RLIM_INFINITY && current.rlim_cur < limit.hard) {
        rlimit raised = current;
        raised.rlim_cur = static_cast<rlim_t>(limit.hard);
        // Only a successful call changes now, so before and now differ exactly when the limit was
        // raised.
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit.now = raised.rlim_cur;
    }
    std::error_code error;
    // The iterator's own descriptor on this folder is among those counted.
    for (auto entry = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        ++limit.open;
    }
    return limit;
}

}  // namespace platform
