#include "platform/DescriptorLimit.h"

namespace platform {

// Windows has no per-process soft limit on handles to raise: a process may hold some sixteen
// million, far beyond what any station's lanes need. The C runtime's own descriptors are not
// used for ports, so that its table of 8192 does not count either.
DescriptorLimit RaiseDescriptorLimit() {
    DescriptorLimit limit;
    limit.before = limit.now = limit.hard = 16u * 1024u * 1024u;
    return limit;
}

}  // namespace platform
