// The running inverter's Modbus RTU slave side: holding registers read with function 3
// and written with function 16, the standby that follows a mode command, the command
// word echo, and the faults a real line shows.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/Device.h"

namespace sim {

// CRC-16 of the Modbus serial line (0xA001 reflected, start 0xFFFF), computed bit by bit
// so that it owes nothing to the program's table method. Low byte goes first on the wire.
uint16_t ModbusCrc16(const uint8_t* bytes, std::size_t length);

class ModbusSlave : public Device {
  public:
    // What goes wrong with a reply.
    enum class Fault {
        None,
        WrongAddress,   // the reply carries address `value`
        SwappedCrc,     // the two CRC bytes change places
        ShortHeader,    // only the first two bytes of the reply
        ShortBody,      // a read reply stops one data byte short of its byte count, with no
                        // CRC; a write reply stops after 6 bytes
        Silence,        // no reply at all
        LongByteCount,  // a read reply announces `value` (128 or more) data bytes and
                        // carries them, with a correct CRC
        OtherRegister,  // a write reply echoes register `value`, with a correct CRC
        SplitReply,     // a good reply in two pieces: its first `value` bytes, the rest
                        // gapMs later (a slave that stalls in mid-frame)
    };

    struct FaultRule {
        Fault fault = Fault::None;
        uint8_t function = 0;  // 0: replies of every function
        unsigned skip = 0;     // replies (of that function) that go out well first
        unsigned count = std::numeric_limits<unsigned>::max();  // then this many faulty
        uint16_t value = 0;
        uint32_t gapMs = 0;  // SplitReply: clock milliseconds between the two pieces
    };

    struct Options {
        uint8_t address = 1;
        uint32_t baud = 2400;
        // Registers that exist, with their values at start; a request that touches any
        // other register gets exception 2.
        std::map<uint16_t, uint16_t> registers = {
            {26, 1},  {48, 0},  {59, 0},  {208, 0x4C00},  // 'L': line mode
            {275, 0}, {276, 0}, {277, 0}, {278, 0},      {279, 0}, {280, 0}, {281, 0},
        };
        // After 26 := 2: register 208 keeps its value for this many further reads of it,
        // then shows 'S' in its high byte.
        unsigned standbyAfterReads = 0;
        bool reachesStandby = true;
        // Register 59 takes the word written to 48, or this value when set.
        std::optional<uint16_t> commandEcho;
        // Pending bytes older than this (clock ms) are dropped before new ones are
        // framed: the line's frame gap, generous because the clock may be scaled.
        uint32_t frameGapMs = 1000;
    };

    ModbusSlave() : ModbusSlave(Options{}) {}
    explicit ModbusSlave(Options options);

    void Feed(const uint8_t* bytes, std::size_t count, Replies& out) override;
    uint32_t Baud() const override;

    void SetBaud(uint32_t baud);
    void SetFault(FaultRule rule);
    void ClearFault();

    std::optional<uint16_t> Register(uint16_t reg) const;
    void SetRegister(uint16_t reg, uint16_t value);
    // Every frame with a good CRC, addressed to this slave or not, in arrival order.
    std::vector<std::string> Requests() const;
    // Frames dropped for a bad CRC or an incomplete frame cut off by the gap.
    unsigned RejectedFrames() const;
    // Waits (clock milliseconds) until at least count good frames have arrived.
    bool WaitRequests(std::size_t count, uint32_t timeoutMs) const;
    // Part of a frame has come and the frame gap has not yet passed since: the next bytes
    // belong to it. A device that shares its line with another protocol asks this.
    bool MidFrame() const;

  private:
    // Each returns the reply frame without its CRC; empty for no reply.
    std::string HandleFrame(const std::string& frame);
    std::string ReadHolding(const std::string& frame);
    std::string WriteMultiple(const std::string& frame);
    std::string Exception(uint8_t function, uint8_t code) const;
    void Shape(uint8_t function, std::string reply, Replies& out);
    // Bytes the frame starting in pending_ needs in all; 0 while that is not yet known.
    std::size_t FrameLength() const;

    mutable std::mutex mutex_;
    mutable std::condition_variable heard_;
    Options options_;
    std::atomic<uint32_t> baud_;
    uint16_t normalStatus_;
    std::string pending_;
    uint32_t lastFeedMs_ = 0;
    bool standbyPending_ = false;
    unsigned readsUntilStandby_ = 0;
    FaultRule fault_;
    unsigned faultSeen_ = 0;
    std::vector<std::string> requests_;
    unsigned rejected_ = 0;
};

}  // namespace sim
