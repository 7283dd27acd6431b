// The process's limit on open file descriptors. A production station holds a few for each
// lane (its port, the port's wake handle, a probe now and then), so that the soft limit a
// desktop session starts with (often 1024, in a container sometimes 64) would run out long
// before the machine does, and each open that fails then would look like a fault of a port.
#pragma once

#include <cstdint>

namespace platform {

struct DescriptorLimit {
    uint64_t before = 0;  // the soft limit as the process found it
    uint64_t now = 0;     // the soft limit from now on
    uint64_t hard = 0;    // the most it may be raised to without privileges
    uint64_t open = 0;    // descriptors open as it returns (0: not known)
};

// Raises the soft limit to the hard limit; what it was and what it is now.
DescriptorLimit RaiseDescriptorLimit();

}  // namespace platform
