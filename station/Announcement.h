// The main unit's announcement as a lane's start: on a port that stays, a lane that is not
// running listens at 9600 baud, as the upgrader's ConnectDevice does, for the line holding
// "YSJ" that a unit's bootloader sends when it powers up. The listening is the upgrader's
// own (upgrader::HeardBanner on its SerialPort); the station has no protocol of its own.
//
// A unit announces itself once, at power-up: the port that heard it goes to the board's job
// still open, so the job goes on from the announcement instead of waiting for another.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "upgrader/serial/Serial.h"

namespace station {

class AnnouncementListener {
public:
    enum class Heard {
        Announcement,  // the unit announced itself; the port, still open, is handed over
        Woken,         // Wake() was called (now or since the last Listen)
        Gone,          // the port cannot be opened, or it was lost, or the program ends
    };

    AnnouncementListener();
    // Opens port at 9600 baud and listens until one of the above. On Announcement, the
    // open port is moved to announced; otherwise the port is closed when it returns.
    Heard Listen(const std::string& port, std::unique_ptr<upgrader::SerialPort>& announced);
    // From any thread: a Listen in progress (or the next one) returns Woken at once. A port
    // already handed over is no longer the listener's.
    void Wake();

private:
    std::mutex mutex_;  // woken_, port_, and the open against a Wake that would close it
    bool woken_ = false;
    std::unique_ptr<upgrader::SerialPort> port_;
};

}  // namespace station
