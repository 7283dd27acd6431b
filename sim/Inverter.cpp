#include "sim/Inverter.h"

#include <array>

namespace sim {
namespace {

struct BaudSwitch {
    const char* command;
    uint32_t baud;
};

constexpr std::array<BaudSwitch, 4> kBaudSwitches{{
    {"^S008BAUD048", 4800},
    {"^S008BAUD096", 9600},
    {"^S008BAUD192", 19200},
    {"^S008BAUD384", 38400},
}};

constexpr uint32_t kSwitchBaud = 2400;

// The commands that close a bootloader's run, with the reply that says it is closed: the
// inverter then leaves programming and runs its firmware again.
struct RunEnd {
    const char* command;
    const char* reply;
};

constexpr std::array<RunEnd, 2> kRunEnds{{
    {"SV", "ST6\r"},   // DSP and MCU
    {"RES", "ST5\r"},  // module
}};

// No line of the ASCII protocols holds a control byte other than the carriage return.
bool IsControlByte(uint8_t byte) {
    return byte < 0x20 && byte != '\r';
}

// Nor does one begin with a byte outside printable ASCII: at a line's start such a byte is
// the address of a Modbus frame, for this slave or another one on the line. A line feed is
// left to the lines: a terminal's line end is not a frame.
bool BeginsFrame(uint8_t byte) {
    return (IsControlByte(byte) && byte != '\n') || byte >= 0x80;
}

}  // namespace

Inverter::Inverter(Options options, std::shared_ptr<LineHandler> bootloader)
    : options_(std::move(options)),
      baud_(options_.baud),
      bootloader_(std::move(bootloader)),
      modbus_(options_.modbus) {}

bool Inverter::BreaksLine(uint8_t byte) const {
    // Inside a line only this slave's own address starts a frame, and only as a control
    // byte: what came before it was noise.
    return byte == options_.modbus.address && IsControlByte(byte);
}

bool Inverter::StartsFrame(uint8_t byte) const {
    if (lineStarted_) return BreaksLine(byte);
    return byte == options_.modbus.address || BeginsFrame(byte);
}

void Inverter::Feed(const uint8_t* bytes, std::size_t count, Replies& out) {
    std::size_t at = 0;
    while (at < count) {
        if (modbus_.MidFrame() || StartsFrame(bytes[at])) {
            if (lineStarted_) {
                DropPartialLine();
                lineStarted_ = false;
            }
            // An RTU frame ends in silence, not in a byte: what came with it is the slave's
            // to frame (a request and an ASCII line never share one write of a sane master).
            modbus_.Feed(bytes + at, count - at, out);
            return;
        }
        // A line up to its carriage return, or up to a control byte that starts a frame.
        std::size_t end = at + 1;
        while (end < count && bytes[end - 1] != '\r' && !BreaksLine(bytes[end])) {
            ++end;
        }
        LineDevice::Feed(bytes + at, end - at, out);
        lineStarted_ = bytes[end - 1] != '\r';
        at = end;
    }
}

uint32_t Inverter::Baud() const {
    return baud_.load();
}

void Inverter::SetBootloader(std::shared_ptr<LineHandler> bootloader) {
    std::lock_guard lock(mutex_);
    bootloader_ = std::move(bootloader);
}

void Inverter::OnLine(const std::string& line, Replies& out) {
    if (baud_.load() == kSwitchBaud) {
        for (const BaudSwitch& entry : kBaudSwitches) {
            if (line != entry.command) {
                continue;
            }
            const uint32_t newBaud =
                entry.baud == 19200 ? options_.rateAfterBaud192 : entry.baud;
            const bool follow = options_.followBaudSwitch;
            if (options_.ackBaudSwitch) {
                // The inverter answers at the old rate and only then changes over; the
                // flasher changes its own rate as soon as it has the answer.
                Chunk ack{"^D006ACK\r", 0, false, nullptr};
                if (follow) {
                    ack.afterSend = [this, newBaud] { baud_.store(newBaud); };
                }
                out.push_back(std::move(ack));
            } else if (follow) {
                baud_.store(newBaud);
            }
            return;
        }
    }
    if (line == "QPIGS") {
        out.push_back(Chunk{options_.statusLine + "\r", 0, false, nullptr});
        return;
    }
    std::shared_ptr<LineHandler> bootloader;
    {
        std::lock_guard lock(mutex_);
        bootloader = bootloader_;
    }
    if (!bootloader) {
        return;
    }
    const std::size_t before = out.size();
    bootloader->OnLine(line, out);
    for (const RunEnd& end : kRunEnds) {
        if (line != end.command || out.size() == before) {
            continue;
        }
        std::string reply;
        for (std::size_t i = before; i < out.size(); ++i) {
            reply += out[i].bytes;
        }
        if (reply.find(end.reply) == std::string::npos) {
            continue;
        }
        // The firmware starts once the closing reply is out, at the inverter's own rate.
        Chunk& last = out.back();
        last.afterSend = [this, previous = std::move(last.afterSend)] {
            if (previous) previous();
            baud_.store(options_.baud);
        };
    }
}

void ScriptedHandler::OnLine(const std::string& /*line*/, Replies& out) {
    std::lock_guard lock(mutex_);
    if (next_ >= script_.size()) {
        return;
    }
    const Replies& entry = script_[next_++];
    out.insert(out.end(), entry.begin(), entry.end());
}

}  // namespace sim
