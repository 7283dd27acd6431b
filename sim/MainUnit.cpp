/*
 * Plays a unit with two states told apart by its line rate: at the running rate it reacts only to
 * the baud request, at the boot rate it passes each line to the active bootloader. The
 * acknowledgement's afterSend moves it from the first state to the second, and nothing here moves
 * it back. The mutex guards the bootloader pointers and the request count, while the rate and
 * banner state are atomics.
 */
#include "sim/MainUnit.h"

#include "image/StartsWith.h"

namespace sim {
namespace {

constexpr uint32_t kBootBaud = 9600;
constexpr uint32_t kRunningBaud = 2400;

using image::StartsWith;

}  // namespace

MainUnit::MainUnit(Options options, std::shared_ptr<LineHandler> dspBootloader,
                   std::shared_ptr<LineHandler> mcuBootloader)
    : options_(std::move(options)),
      baud_(options_.banner ? kBootBaud : kRunningBaud),
      dsp_(std::move(dspBootloader)),
      mcu_(std::move(mcuBootloader)),
      active_(dsp_.get()) {}

uint32_t MainUnit::Baud() const {
    return baud_.load();
}

// The banner stops once the program has spoken: the bootloader is talking to someone.
uint32_t MainUnit::UnaskedPeriodMs() const {
    const bool more = options_.bannerLines == 0 || bannersSent_.load() < options_.bannerLines;
    return options_.banner && more && !heardLine_.load() && baud_.load() == kBootBaud
               ? options_.bannerPeriodMs
               : 0;
}

void MainUnit::Unasked(Replies& out) {
    ++bannersSent_;
    out.push_back(
        Chunk{options_.noise + options_.style.Line(options_.bannerLine), 0, false, nullptr});
}

void MainUnit::SetMcuBootloader(std::shared_ptr<LineHandler> mcuBootloader) {
    std::lock_guard lock(mutex_);
    // active_ does not own its target, so it must let go of the old bootloader before the
    // assignment below may destroy it.
    if (active_ == mcu_.get()) active_ = dsp_.get();
    mcu_ = std::move(mcuBootloader);
}

int MainUnit::BaudRequests() const {
    std::lock_guard lock(mutex_);
    return baudRequests_;
}

void MainUnit::OnLine(const std::string& line, Replies& out) {
    if (baud_.load() == kRunningBaud) {
        if (line != "BDR96") return;  // the running unit knows nothing else of ours
        int heard = 0;
        {
            std::lock_guard lock(mutex_);
            heard = ++baudRequests_;
        }
        // With ignoredBaudRequests at 2, requests 1 and 2 stay silent and the third is answered;
        // silent ones are counted too.
        if (!options_.answerBaudRequest || heard <= options_.ignoredBaudRequests) return;
        if (options_.beforeAck) options_.beforeAck();
        // The rate changes only after the chunk is sent, so the answer still goes out at 2400.
        out.push_back(Chunk{options_.noise + options_.style.Line("(ACK"), 0, false,
                            [this] { baud_ = kBootBaud; }});
        if (options_.hangupAfterAck) out.push_back(Chunk{"", 0, true, nullptr});
        return;
    }
    heardLine_ = true;
    LineHandler* target = nullptr;
    {
        std::lock_guard lock(mutex_);
        // The line that selects a bootloader is also delivered to it below. With no MCU bootloader
        // set, the line goes to the one already active.
        if ((StartsWith(line, "MCU") || StartsWith(line, "mcu")) && mcu_) active_ = mcu_.get();
        if (StartsWith(line, ":dsp") && dsp_) active_ = dsp_.get();
        target = active_;
    }
    if (target != nullptr) target->OnLine(line, out);
}

}  // namespace sim
