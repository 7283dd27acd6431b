/*
 * Wraps one manual-reset event, so a wake stays signalled through any number of waits until Clear
 * resets it.
 */
#include "platform/win32/WakeEvent.h"

namespace platform {

WakeHandle::WakeHandle() : system_(std::make_unique<System>()) {
    system_->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

WakeHandle::~WakeHandle() {
    if (system_->event != nullptr) CloseHandle(system_->event);
}

bool WakeHandle::Ok() const {
    return system_->event != nullptr;
}

void WakeHandle::Wake() const {
    SetEvent(system_->event);
}

void WakeHandle::Clear() const {
    ResetEvent(system_->event);
}

int WakeHandle::NotifierDescriptor() const {
    return -1;
}

bool WakeHandle::Woken() const {
    return Wait(0);
}

bool WakeHandle::Wait(int timeoutMs) const {
    // Without an event there is nothing to wait on, so the answer is false at once, even for a
    // negative timeout, which otherwise waits without limit.
    if (system_->event == nullptr) return false;
    return WaitForSingleObject(system_->event,
                               timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs)) ==
           WAIT_OBJECT_0;
}

}  // namespace platform
