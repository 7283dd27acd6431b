// The running inverter as the flasher meets it: at 2400 baud it answers the baud switch
// "^S008BAUD048/096/192/384" with "^D006ACK" and moves to the new rate, answers "QPIGS"
// with its status line, and hands every other line to its bootloader (if it has one).
// On the same line, at whatever rate it is at, it is a Modbus RTU slave (standby, the
// command word, the clock). Once its bootloader has closed a run ("SV" answered "ST6",
// "RES" answered "ST5") the inverter runs its firmware again, back at its rate at start.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "sim/Device.h"
#include "sim/ModbusSlave.h"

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
        // The reply to "QPIGS", fields apart by one blank after the opening parenthesis:
        //   230.0 50.0    grid voltage (V) and frequency (Hz)
        //   230.0 50.0    AC output voltage (V) and frequency (Hz)
        //   0115 0069 002 output apparent power (VA), active power (W), load (%)
        //   380           DC bus voltage (V)
        //   26.50 000 095 battery voltage (V), charging current (A), capacity (%)
        //   0035          heat sink temperature (degrees C)
        //   0000 000.0    PV input current (A) and voltage (V): night, no sun
        //   00.00 00000   battery voltage at the solar charger (V), discharge current (A)
        //   00010000      status bits b7..b0: b4 the load is on; nothing charges
        //   00 00         battery voltage offset for the fans (10 mV), EEPROM version
        //   00000         PV charging power (W)
        //   010           status bits b10..b8: b9 switched on
        // A 24 V inverter on the grid at night, carrying a small load from the grid with a
        // full battery: line mode, as register 208's 'L' says on the Modbus side.
        std::string statusLine = "(230.0 50.0 230.0 50.0 0115 0069 002 380 26.50 000 095 0035 0000 000.0 00.00 00000 00010000 00 00 00000 010";
        // The Modbus side: its slave address, registers and their behaviour. Its baud is
        // not used (the inverter's rate is the line's). Keep the address a control byte
        // (default 1): no ASCII command holds one, so a frame is told from a line even
        // after noise, where a printable address is a frame's only at a line's start.
        ModbusSlave::Options modbus;
    };
    Inverter() : Inverter(Options{}) {}
    explicit Inverter(Options options, std::shared_ptr<LineHandler> bootloader = nullptr);

    // Sorts the bytes heard into Modbus frames and ASCII lines.
    void Feed(const uint8_t* bytes, std::size_t count, Replies& out) override;
    uint32_t Baud() const override;
    void SetBootloader(std::shared_ptr<LineHandler> bootloader);
    // The inverter's Modbus side: its registers, the frames it heard, its faults.
    ModbusSlave& Modbus() { return modbus_; }

protected:
    void OnLine(const std::string& line, Replies& out) override;

private:
    bool BreaksLine(uint8_t byte) const;
    bool StartsFrame(uint8_t byte) const;

    Options options_;
    std::atomic<uint32_t> baud_;
    std::mutex mutex_;
    std::shared_ptr<LineHandler> bootloader_;
    ModbusSlave modbus_;
    bool lineStarted_ = false;  // ASCII bytes heard since the last carriage return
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
