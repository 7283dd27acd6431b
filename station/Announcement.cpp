#include "station/Announcement.h"

#include "platform/ShutdownRequest.h"
#include "upgrader/serial/Connect.h"

namespace station {

AnnouncementListener::AnnouncementListener() : port_(std::make_unique<upgrader::SerialPort>()) {}

AnnouncementListener::Heard AnnouncementListener::Listen(
    const std::string& port, std::unique_ptr<upgrader::SerialPort>& announced) {
    upgrader::SerialPort* listening = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (woken_) {
            woken_ = false;
            return Heard::Woken;
        }
        // Under the lock: a Wake that comes during the open closes the port right after it,
        // and the read below returns at once.
        if (!port_->Open(port, upgrader::kBootBaud)) return Heard::Gone;
        listening = port_.get();
    }
    for (;;) {
        // Each call listens up to the upgrader's own 10 s; a silent line only repeats it.
        const bool heard = upgrader::HeardBanner(*listening);
        std::lock_guard lock(mutex_);
        if (woken_) {
            woken_ = false;
            port_->Close();
            return Heard::Woken;
        }
        if (heard && port_->IsOpen() && !port_->Lost()) {
            announced = std::move(port_);
            port_ = std::make_unique<upgrader::SerialPort>();
            return Heard::Announcement;
        }
        if (!port_->IsOpen() || port_->Lost() || platform::ShutdownRequested()) {
            port_->Close();
            return Heard::Gone;
        }
    }
}

void AnnouncementListener::Wake() {
    std::lock_guard lock(mutex_);
    woken_ = true;
    port_->Close();
}

}  // namespace station
