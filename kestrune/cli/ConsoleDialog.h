// The main dialog as a terminal shows it: the job's log lines in time order, oldest first,
// on standard output (or as JSON records), and the progress that the dialog's two timers
// would show as one live line. The dialog's timers become a ticker thread of our own that
// redraws the live line at most ten times a second, so the job thread never waits on the
// terminal for its progress.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "kestrune/job/DialogOps.h"
#include "kestrune/job/JobState.h"
#include "platform/ConsoleOutput.h"
#include "platform/ProgressFigures.h"

namespace kestrune::cli {

class ConsoleDialog : public DialogOps {
public:
    struct Choices {
        std::string portName;
        int baudIndex = -1;
        bool negotiate = false;
    };

    ConsoleDialog(JobState& job, platform::ConsoleOutput& out, Choices choices);
    ~ConsoleDialog() override;  // stops the ticker
    ConsoleDialog(const ConsoleDialog&) = delete;
    ConsoleDialog& operator=(const ConsoleDialog&) = delete;

    void LogLine(const std::string& text) override;
    void EnableJobButtons(bool enable) override;
    void StartTimer(int id, uint32_t periodMs) override;
    void StopTimer(int id) override;
    void SetProgressRange(int lower, int upper) override;
    void SetProgressPos(int pos) override;
    void MessageBox(const std::string& text) override;
    void SetTotalBlocksText(const std::string& text) override;
    std::string PortName() override { return choices_.portName; }
    int BaudIndex() override { return choices_.baudIndex; }
    bool NegotiateBaud() override { return choices_.negotiate; }

    // A line of the front end's own (a status reply, the outcome of a service operation):
    // shown like the job's. error lines are kept by --quiet.
    void Note(const std::string& text, bool error);
    // Draws the last figures and leaves the live line; the ticker stops.
    void Finish();

    // What the run showed, for its result.
    bool Connected() const { return connected_.load(); }  // the port was opened and set up
    bool ReachedVerification() const { return verified_.load(); }
    bool PortRefused() const { return portRefused_.load(); }  // "Cannot open serial port"
    // Clock milliseconds from our start.
    uint32_t SinceStartMs() const;

private:
    void Ticker();
    void Advance(uint32_t now);  // under mutex_
    void Show(const std::string& text, const char* type);

    JobState& job_;
    platform::ConsoleOutput& out_;
    const Choices choices_;
    const uint32_t startMs_;
    std::atomic<bool> connected_{false};
    std::atomic<bool> verified_{false};
    std::atomic<bool> portRefused_{false};

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool eraseTimer_ = false;
    uint32_t erasePeriodMs_ = 50;
    uint32_t eraseTimerStartMs_ = 0;
    bool programTimer_ = false;
    uint32_t programTimerStartMs_ = 0;
    uint32_t programTicks_ = 0;
    bool shownProgramming_ = false;
    unsigned lastErasePercentRecord_ = 101;
    platform::ProgressFigures figures_;

    std::thread ticker_;
};

}  // namespace kestrune::cli
