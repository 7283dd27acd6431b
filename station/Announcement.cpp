#include "station/Announcement.h"

#include "platform/ShutdownRequest.h"
#include "upgrader/serial/Connect.h"

namespace station {

AnnouncementListener::Heard AnnouncementListener::Listen(const std::string& port) {
    {
        std::lock_guard lock(mutex_);
        if (woken_) {
            woken_ = false;
            return Heard::Woken;
        }
        // Under the lock: a Wake that comes during the open closes the port right after it,
        // and the read below returns at once.
        if (!port_.Open(port, upgrader::kBootBaud)) return Heard::Gone;
    }
    for (;;) {
        // Each call listens up to the upgrader's own 10 s; a silent line only repeats it.
        const bool heard = upgrader::HeardBanner(port_);
        std::lock_guard lock(mutex_);
        if (woken_) {
            woken_ = false;
            port_.Close();
            return Heard::Woken;
        }
        if (heard) {
            port_.Close();
            return Heard::Announcement;
        }
        if (!port_.IsOpen() || port_.Lost() || platform::ShutdownRequested()) {
            port_.Close();
            return Heard::Gone;
        }
    }
}

void AnnouncementListener::Wake() {
    std::lock_guard lock(mutex_);
    woken_ = true;
    port_.Close();
}

}  // namespace station
