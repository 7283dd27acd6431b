// The running inverter as the flasher meets it: at 2400 baud it answers the baud switch
// "^S008BAUD048/096/192/384" with "^D006ACK" and moves to the new rate, answers "QPIGS"
// with its status line, and hands every other line to its bootloader (if it has one).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "sim/Device.h"

namespace sim {

class Inverter : public LineDevice {
public:
    struct Options {
        uint32_t baud = 2400;          // rate at start
        bool ackBaudSwitch = true;     // false: hears the switch, says nothing
        bool followBaudSwitch = true;  // moves to the new rate (also when silent)
        // The MCU bootloader takes "^S008BAUD192" as its call and talks at 9600: set 9600 to
        // play an inverter whose MCU is to be programmed.
        uint32_t rateAfterBaud192 = 19200;
        std::string statusLine = "(230.0 50.0 230.0 50.0 0115 0069 002 380 26.50 000 095 0035 0000 000.0 00.00 00000 00010000 00 00 00000 010";
    };
    Inverter() : Inverter(Options{}) {}
    explicit Inverter(Options options, std::shared_ptr<LineHandler> bootloader = nullptr);

    uint32_t Baud() const override;
    void SetBootloader(std::shared_ptr<LineHandler> bootloader);

protected:
    void OnLine(const std::string& line, Replies& out) override;

private:
    Options options_;
    std::atomic<uint32_t> baud_;
    std::mutex mutex_;
    std::shared_ptr<LineHandler> bootloader_;
};

// Replies from a script, one entry per line heard, for exchange tests.
class ScriptedHandler : public LineHandler {
public:
    // Each heard line takes the next entry; an empty entry (or the end of the script) is
    // silence.
    explicit ScriptedHandler(std::vector<Replies> script) : script_(std::move(script)) {}
    void OnLine(const std::string& line, Replies& out) override;

private:
    std::mutex mutex_;
    std::vector<Replies> script_;
    std::size_t next_ = 0;
};

}  // namespace sim
