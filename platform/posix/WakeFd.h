// Inside the POSIX backend: the descriptor behind a wake handle, for poll().
#pragma once

#include "platform/WakeHandle.h"

namespace platform {

struct WakeHandle::System {
    int fd = -1;  // an eventfd: readable while woken
};

inline int WakeFdOf(const WakeHandle& handle) {
    return handle.Backend().fd;
}

}  // namespace platform
