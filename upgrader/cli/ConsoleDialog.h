// The upgrader's main dialog as a terminal shows it: the log oldest first, the questions
// asked on the terminal (or answered by --yes), message boxes as error lines, and the two
// timers as one live progress line.
#pragma once

#include <string>

#include "console/ConsoleOutput.h"
#include "console/ConsoleProgress.h"
#include "upgrader/job/DialogOps.h"
#include "upgrader/job/UpgradeState.h"

namespace upgrader::cli {

// Said after "Can not open serial port" when the port opened but the unit did not answer.
inline constexpr const char* kPowerCycleHint =
    "The unit does not answer: switch the unit off and on, then run again.";

class ConsoleDialog : public DialogOps {
public:
    ConsoleDialog(UpgradeState& state, console::ConsoleOutput& out, std::string port, bool yes);

    using DialogOps::LogLine;
    void LogLine(const std::string& text, outcome::Severity severity) override;
    void MessageBox(const std::string& text, const std::string& caption) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    void EnableUpgradeButton(bool) override {}
    void StartTimer(int id, uint32_t periodMs) override { progress_.StartTimer(id, periodMs); }
    void StopTimer(int id) override { progress_.StopTimer(id); }
    void Waiting(const std::string& what, uint32_t remainingMs, int attempt, int of) override {
        progress_.Waiting(what, remainingMs, attempt, of);
    }
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override {}
    void SetTotalBlocksText(const std::string&) override {}
    void RefreshTexts() override {}
    std::string SelectedPort() override { return port_; }

    void Finish() { progress_.Finish(); }

private:
  UpgradeState& state_;
  console::ConsoleOutput& out_;
  const std::string port_;
  const bool yes_;
  console::ConsoleProgress progress_;
};

}  // namespace upgrader::cli
