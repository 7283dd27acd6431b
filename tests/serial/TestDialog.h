// Test support for everything that talks through the flasher's serial link: a dialog that
// records what a job shows, and a simulated device on a pseudo-terminal with the link
// opened on it. Link the target kestrune_test_support; link kestrune_test_main instead of
// GTest::gtest_main to run the binary on the scaled clock (kTestTimeScale).
//
//     SimLink s(std::make_shared<sim::Inverter>());
//     ASSERT_TRUE(s.Open());                        // OpenPort at 2400, no baud switch
//     EXPECT_TRUE(s.link.ExpectReply("QPIGS\r", "(230", s.job.replyTimeoutMs));
//     EXPECT_EQ(s.sim.Heard()[0].bytes, "QPIGS\r");
//
// A job thread that a test starts on s.flasher must be joined before s goes away.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kestrune/job/DialogOps.h"
#include "kestrune/job/Flasher.h"
#include "kestrune/job/JobState.h"
#include "kestrune/serial/SerialLink.h"
#include "sim/Device.h"
#include "sim/Simulator.h"

namespace kestrune::testing {

// The clock speed-up that kestrune_test_main sets: one clock second in 50 ms.
inline constexpr unsigned kTestTimeScale = 20;

// The main dialog as a job sees it. The test chooses what the job reads (port name, baud
// index, negotiate flag); everything the job shows is recorded. Every call may come from
// any thread.
class TestDialog : public DialogOps {
  public:
    struct TimerCall {
        int id = 0;
        bool start = false;
        uint32_t periodMs = 0;  // 0 for a stop
    };

    // What the job reads.
    void SetPortName(std::string name);
    void SetBaudIndex(int index);  // -1: nothing selected
    void SetNegotiate(bool negotiate);

    // DialogOps.
    using DialogOps::LogLine;
    void LogLine(const std::string& text, outcome::Severity severity) override;
    void EnableJobButtons(bool enable) override;
    void StartTimer(int id, uint32_t periodMs) override;
    void StopTimer(int id) override;
    void SetProgressRange(int lower, int upper) override;
    void SetProgressPos(int pos) override;
    void MessageBox(const std::string& text) override;
    void SetTotalBlocksText(const std::string& text) override;
    std::string PortName() override;
    int BaudIndex() override;
    bool NegotiateBaud() override;

    // The log list, newest line first (index 0 is the top line, as on screen).
    std::vector<std::string> Log() const;
    std::string TopLine() const;  // empty when nothing was logged
    bool Logged(const std::string& text) const;
    // The clock when text was first logged; nullopt if it never was.
    std::optional<uint32_t> LoggedAtMs(const std::string& text) const;
    std::vector<std::string> MessageBoxes() const;
    // The lines logged as errors, oldest first.
    std::vector<std::string> Errors() const;
    // The lines logged as warnings, oldest first.
    std::vector<std::string> Warnings() const;
    std::string TotalBlocksText() const;
    // Every position set, in order; and the last range.
    std::vector<int> ProgressPositions() const;
    std::pair<int, int> ProgressRange() const;
    // Every EnableJobButtons call, in order.
    std::vector<bool> ButtonStates() const;
    std::vector<TimerCall> TimerCalls() const;
    bool TimerRunning(int id) const;

    // Waits until a line equal to text has been logged (clock milliseconds).
    bool WaitForLog(const std::string& text, uint32_t timeoutMs) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable logged_;
    std::string portName_;
    int baudIndex_ = 1;
    bool negotiate_ = true;
    std::vector<std::string> log_;    // oldest first
    std::vector<std::string> errors_;  // oldest first
    std::vector<std::string> warnings_;
    std::vector<uint32_t> logTicks_;  // when each line of log_ came
    std::vector<std::string> messageBoxes_;
    std::string totalBlocksText_;
    std::vector<int> progressPositions_;
    std::pair<int, int> progressRange_{0, 0};
    std::vector<bool> buttonStates_;
    std::vector<TimerCall> timerCalls_;
};

// A simulated device behind a pseudo-terminal, and the flasher's state, dialog and link
// for it. SERIAL_COM_MAP maps comName to the simulator's pty, and the dialog's port name
// is comName, so OpenPort goes the whole way a real run goes. One SimLink at a time owns
// the map.
class SimLink {
  public:
    explicit SimLink(std::shared_ptr<sim::Device> device, std::string comName = "COM7");
    ~SimLink();  // closes the port, then stops the simulator
    SimLink(const SimLink&) = delete;
    SimLink& operator=(const SimLink&) = delete;

    // OpenPort(flasher, negotiate); true when the port is open afterwards.
    bool Open(bool negotiate = false);

    JobState job;
    TestDialog dialog;
    SerialLink link;
    Flasher flasher{job, dialog, link};
    std::shared_ptr<sim::Device> device;
    sim::Simulator sim;
    const std::string comName;
};

// An inverter at 2400 baud whose bootloader answers from a script (one entry per line it
// hears that the inverter does not take itself; an empty entry is silence).
std::shared_ptr<sim::Device> ScriptedInverter(std::vector<sim::Replies> script);

// Clock milliseconds since start, correct across the counter's wrap.
uint32_t ClockSince(uint32_t start);

}  // namespace kestrune::testing
