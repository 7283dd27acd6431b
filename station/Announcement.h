// The main unit's announcement as a lane's start: on a port that stays, a lane that is not
// running listens at 9600 baud, as the upgrader's ConnectDevice does, for the line holding
// "YSJ" that a unit's bootloader sends when it powers up. The listening is the upgrader's
// own (upgrader::HeardBanner on its SerialPort); the station has no protocol of its own.
#pragma once

#include <mutex>
#include <string>

#include "upgrader/serial/Serial.h"

namespace station {

class AnnouncementListener {
public:
    enum class Heard {
        Announcement,  // the unit announced itself; the port is closed again for its job
        Woken,         // Wake() was called (now or since the last Listen)
        Gone,          // the port cannot be opened, or it was lost, or the program ends
    };

    // Opens port at 9600 baud and listens until one of the above. The port is closed
    // when it returns.
    Heard Listen(const std::string& port);
    // From any thread: a Listen in progress (or the next one) returns Woken at once.
    void Wake();

private:
    std::mutex mutex_;  // woken_, and the open against a Wake that would close it
    bool woken_ = false;
    upgrader::SerialPort port_;
};

}  // namespace station
