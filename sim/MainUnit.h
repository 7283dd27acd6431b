// The main unit that vexa-upgrader programs. Its bootloader either announces itself at
// 9600 baud with a line holding "YSJ" until it hears a line, or the unit runs at 2400
// baud and moves to 9600 when it hears "BDR96" (answered "(ACK"). At 9600 every line goes
// to the bootloader that the run's identification chose.
//
// Plugging in an MCU bootloader: give the constructor (or SetMcuBootloader) a LineHandler.
// A line that begins with "MCU" or "mcu" (the numbered "MCU001" and the legacy "mcu001",
// "mcu") makes it the active bootloader, ":dsp" makes the DSP one active again; every
// other line goes to the active one, so "SD_", "SUM" and the erase commands reach the
// bootloader of the run. The MCU bootloaders live in files of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "sim/Device.h"

namespace sim {

class MainUnit : public LineDevice {
  public:
    struct Options {
        bool banner = true;             // boot banner at 9600; false: running at 2400
        uint32_t bannerPeriodMs = 500;  // between banner lines
        int bannerLines = 0;            // how many it says before it stops; 0: no limit
        std::string bannerLine = "YSJ BOOT";
        bool answerBaudRequest = true;  // false: hears "BDR96", says nothing
        int ignoredBaudRequests = 0;    // the first this many requests go unanswered
        bool hangupAfterAck = false;    // the line vanishes just after "(ACK"
        // Runs on the simulator's thread as "BDR96" is to be acknowledged, before "(ACK"
        // goes out: a test takes the port's name away there, so that a reopen after the
        // acknowledgement fails whatever the timing.
        std::function<void()> beforeAck = nullptr;
        std::string noise;              // line noise before every banner line and "(ACK"
        LineStyle style;                // how the banner and "(ACK" are written
    };
    explicit MainUnit(Options options, std::shared_ptr<LineHandler> dspBootloader = nullptr,
                      std::shared_ptr<LineHandler> mcuBootloader = nullptr);

    uint32_t Baud() const override;
    uint32_t UnaskedPeriodMs() const override;
    void Unasked(Replies& out) override;

    void SetMcuBootloader(std::shared_ptr<LineHandler> mcuBootloader);
    // How many "BDR96" requests the unit heard.
    int BaudRequests() const;

  protected:
    void OnLine(const std::string& line, Replies& out) override;

  private:
    const Options options_;
    std::atomic<uint32_t> baud_;
    std::atomic<bool> heardLine_{false};
    std::atomic<int> bannersSent_{0};
    mutable std::mutex mutex_;
    std::shared_ptr<LineHandler> dsp_;
    std::shared_ptr<LineHandler> mcu_;
    LineHandler* active_ = nullptr;
    int baudRequests_ = 0;
};

}  // namespace sim
