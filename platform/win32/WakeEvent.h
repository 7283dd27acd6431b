// Inside the Windows backend: the event object behind a wake handle.
#pragma once

#include <windows.h>

#include "platform/WakeHandle.h"

namespace platform {

struct WakeHandle::System {
    HANDLE event = nullptr;  // manual-reset: signalled while woken
};

inline HANDLE EventOf(const WakeHandle& handle) {
    return handle.Backend().event;
}

}  // namespace platform
