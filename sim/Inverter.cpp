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

}  // namespace

Inverter::Inverter(Options options, std::shared_ptr<LineHandler> bootloader)
    : options_(std::move(options)), baud_(options_.baud), bootloader_(std::move(bootloader)) {}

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
    if (bootloader) {
        bootloader->OnLine(line, out);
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
