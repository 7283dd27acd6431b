// What the simulator plays: a device behind the far end of a pseudo-terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

// One piece of a reply: sent after delayMs (clock milliseconds, scaled in tests) as a
// write of its own. hangup closes the line instead (a pulled USB adapter).
// The delay counts from the previous chunk of the same reply (the first chunk's from the
// moment the device heard the line).
struct Chunk {
    std::string bytes;
    uint32_t delayMs = 0;
    bool hangup = false;
    // Runs on the simulator's thread once the chunk has been written (or dropped because
    // the rates differed), before anything more is heard: a device that changes its line
    // rate after its acknowledgement does it here.
    std::function<void()> afterSend = nullptr;
};
using Replies = std::vector<Chunk>;

class Device {
public:
    virtual ~Device() = default;
    // Bytes the device heard at its own rate; append what to send back.
    virtual void Feed(const uint8_t* bytes, std::size_t count, Replies& out) = 0;
    // The device's line rate now. The simulator hears and answers only while the
    // program's port is at this rate, as on a real line.
    virtual uint32_t Baud() const = 0;
    // A device that speaks unasked (a boot banner): while this is above 0 the simulator
    // calls Unasked every that many clock milliseconds while the program holds the port.
    // What it appends is sent like a reply, so only while the program is at the device's
    // rate.
    virtual uint32_t UnaskedPeriodMs() const { return 0; }
    virtual void Unasked(Replies& out) { (void)out; }
};

// How a device writes its lines on the wire: the line end, and noise among a line's bytes.
struct LineStyle {
    bool crlf = false;        // lines end in CR LF instead of a lone CR
    std::string noiseInside;  // line noise after each line's first byte (e.g. 00 FE 7F)

    // text (without its line end) as the device sends it.
    std::string Line(const std::string& text) const;
};

// A device that speaks in carriage-return-terminated lines.
class LineDevice : public Device {
public:
    void Feed(const uint8_t* bytes, std::size_t count, Replies& out) override;

protected:
    // line is without its carriage return.
    virtual void OnLine(const std::string& line, Replies& out) = 0;
    // Forgets the line heard so far (it was noise, and something else begins).
    void DropPartialLine() { pending_.clear(); }

private:
    std::string pending_;
};

// The part of a line device that a bootloader plays: every line that the running
// inverter does not handle itself goes to it.
class LineHandler {
public:
    virtual ~LineHandler() = default;
    virtual void OnLine(const std::string& line, Replies& out) = 0;
};

}  // namespace sim
