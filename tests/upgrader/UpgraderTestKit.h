// What the upgrader tests share: dialog operations that record what a job shows, a main
// unit with its numbered DSP bootloader on a pseudo-terminal, and DSP images.
//
//     MainUnitRig rig;                          // banner at 9600, fresh bootloader
//     ConnectDevice(rig.upgrader);              // port open at 9600
//     HandshakeResult r = RunHandshake(rig.upgrader, JobKind::UpdateDsp);
//
// A job that a test starts on rig.runner is joined before rig goes away (the rig joins it).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runs/JobThread.h"
#include "sim/Bootloaders.h"
#include "sim/Inverter.h"
#include "sim/MainUnit.h"
#include "sim/Simulator.h"
#include "upgrader/job/DialogOps.h"
#include "upgrader/job/UpgradeState.h"
#include "upgrader/job/Upgrader.h"
#include "upgrader/serial/Serial.h"

namespace upgrader::testing {

// How a job says it ended, for the last log line it ends with: the rows of the fault
// tables name the line, the job must set the outcome that goes with it.
// A row that ends finished but unconfirmed names its reason: the outcome is Unverified
// and the log holds its warning.
outcome::Outcome OutcomeEndingWith(
    const std::string& lastLog,
    outcome::UnverifiedReason unverified = outcome::UnverifiedReason::None);
// The warning lines a run with that ending logs.
std::vector<std::string> WarningsOf(outcome::UnverifiedReason unverified);

// Every call may come from any thread; everything is recorded in order.
class RecordingOps : public DialogOps {
  public:
    using DialogOps::LogLine;
    void LogLine(const std::string& text, outcome::Severity severity) override;
    void MessageBox(const std::string& text, const std::string& caption) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    void EnableUpgradeButton(bool enable) override;
    void StartTimer(int id, uint32_t periodMs) override;
    void StopTimer(int id) override;
    void SetProgressRange(int lower, int upper) override;
    void SetProgressPos(int pos) override;
    void SetTotalBlocksText(const std::string& text) override;
    void RefreshTexts() override;
    std::string SelectedPort() override;

    // What the test chooses.
    void SetSelectedPort(std::string port);
    void SetAnswerYes(bool yes) { answerYes_ = yes; }

    // What was shown. Log() is oldest first (the list shows it the other way round).
    std::vector<std::string> Log() const;
    // Message boxes as "caption|text" ("|text" for the program's name).
    std::vector<std::string> Boxes() const;
    // The lines logged as errors, oldest first.
    std::vector<std::string> Errors() const;
    // The lines logged as warnings, oldest first.
    std::vector<std::string> Warnings() const;
    // Calls other than the log and boxes, in order: "button 0", "start 1 50", "stop 2",
    // "range 0 100", "pos 7", "total 12", "refresh".
    std::vector<std::string> Calls() const;
    bool ButtonEnabled() const { return buttonEnabled_.load(); }

  private:
    void Record(std::vector<std::string>& into, std::string entry);
    mutable std::mutex mutex_;
    std::vector<std::string> log_;
    std::vector<std::string> errors_;
    std::vector<std::string> warnings_;
    std::vector<std::string> boxes_;
    std::vector<std::string> calls_;
    std::string port_;
    std::atomic<bool> answerYes_{true};
    std::atomic<bool> buttonEnabled_{true};
};

// One banner line, so that a test knows every line the program reads.
sim::MainUnit::Options OneBanner();

// The main unit on a pseudo-terminal with everything an upgrade needs: state, the
// recording dialog, the serial port and the job thread, the port chosen in the dialog.
struct MainUnitRig {
    explicit MainUnitRig(sim::MainUnit::Options unitOptions = OneBanner(),
                         sim::BootloaderOptions bootOptions = {});
    ~MainUnitRig();

    std::shared_ptr<sim::MainDspBootloader> bootloader;
    std::shared_ptr<sim::MainUnit> unit;
    sim::Simulator sim;
    UpgradeState state;
    RecordingOps ops;
    SerialPort port;
    Upgrader upgrader{state, ops, port};
    runs::JobThread runner;

    // Opens the port at 9600 directly (no connection dance).
    bool OpenAt9600();
    // Commands heard, each with its carriage return.
    std::vector<std::string> Heard() const;
    // The device's lines 1..n as held, "<missing>" in a gap.
    std::vector<std::string> Held() const;
};

// A unit whose bootloader answers from a script, one entry per line heard (an empty
// entry, or the end of the script, is silence); the port open at 9600.
struct ScriptedRig {
    explicit ScriptedRig(std::vector<sim::Replies> replies);
    std::shared_ptr<sim::ScriptedHandler> script;
    std::shared_ptr<sim::MainUnit> unit;
    sim::Simulator sim;
    UpgradeState state;
    RecordingOps ops;
    SerialPort port;
    Upgrader upgrader{state, ops, port};
};

// One reply line, sent at once.
sim::Replies ReplyLine(const std::string& text);

// A DSP image of the given number of lines: 16-byte data records, an extended address
// record at line 2, a 2-byte record at address 3FFE at verifyLine (0: none) and the end
// record as the last line.
std::vector<std::string> DspImage(int lines, int verifyLine = 0);

// The lines the job logs for a path, oldest first.
std::vector<std::string> PathLog(const std::string& path);

}  // namespace upgrader::testing
