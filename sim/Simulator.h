// The device simulator: opens a pseudo-terminal, gives the program its slave path and
// plays a Device on the master end.
//
// A tcgetattr on the master returns the line settings the program set on the slave, so
// the simulator knows the program's baud rate: bytes that arrive while the program is at
// another rate than the device are garbled on a real line and are dropped here (and
// recorded as unmatched); replies are not sent while the rates differ.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/Device.h"

namespace sim {

struct HeardCommand {
    std::string bytes;     // one command up to and including its carriage return
    uint32_t baud = 0;     // the program's rate when it arrived
    bool matched = false;  // the device was at that rate and heard it
};

class Simulator {
public:
    explicit Simulator(std::shared_ptr<Device> device);
    ~Simulator();  // stops the thread and closes the master
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    bool Ok() const;  // the pty was opened
    const std::string& SlavePath() const;

    // Every carriage-return-terminated command heard, in arrival order.
    std::vector<HeardCommand> Heard() const;
    // Waits (on an event, clock milliseconds) until at least count commands were heard.
    bool WaitHeard(std::size_t count, uint32_t timeoutMs) const;
    // What the program has written that is no heard command yet: the bytes still on the
    // line, and the start of a command without its carriage return. Only on the
    // simulator's own thread (a chunk's afterSend, a device's onLine), where it tells which
    // commands were already on their way at that point.
    std::size_t UnheardBytes() const;

    // Pace both directions as a wire of the device's rate would (10 bits per byte): the
    // device hears a command once its last byte is in, and its replies reach the program
    // a byte at a time, each when its stop bit would be out.
    void SetWirePacing(bool on);
    // The device speaks unasked (the main unit's announcement) whether or not a program
    // holds the port exclusively: a Windows program under Wine opens it without that.
    void SetSpeakUnheld(bool on);
    // Sends bytes now, unasked (at the device's rate).
    void SendNow(const std::string& bytes);
    // Closes the master: the program's port sees a hang-up.
    void Hangup();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sim
