/*
 * Carries a wake signal in an eventfd that stays readable from Wake until Clear, so a wait that
 * sees it does not use it up.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/posix/WakeFd.h"

namespace platform {

WakeHandle::WakeHandle() : system_(std::make_unique<System>()) {
    system_->fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

WakeHandle::~WakeHandle() {
    if (system_->fd >= 0) close(system_->fd);
}

bool WakeHandle::Ok() const {
    return system_->fd >= 0;
}

void WakeHandle::Wake() const {
    const uint64_t one = 1;
    while (write(system_->fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// One read sets the counter to 0, however many wakes came before: three calls of Wake need one
// Clear. With nothing to clear, the non-blocking read fails and the loop ends.
void WakeHandle::Clear() const {
    uint64_t value = 0;
    while (read(system_->fd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

int WakeHandle::NotifierDescriptor() const {
    return system_->fd;
}

bool WakeHandle::Woken() const {
    return Wait(0);
}

bool WakeHandle::Wait(int timeoutMs) const {
    pollfd fd{system_->fd, POLLIN, 0};
    for (;;) {
        // A negative timeout becomes -1, poll's value for no time limit.
        const int ready = poll(&fd, 1, timeoutMs < 0 ? -1 : timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0;
    }
}

}  // namespace platform
