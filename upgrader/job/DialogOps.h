// What an upgrade job and the command handlers ask of the main dialog: the log, message
// boxes, the upgrade button, the two timers, the progress bar, the total-blocks text and
// the port choice. The Qt dialog implements it, a console front end implements it, tests
// implement it.
//
// Threads. The command handlers (OnUpgradeMainUnit, OnUpdateMcu, ConnectDevice) call it
// on the thread that runs them; the job calls it on the job thread. So every operation may
// be called from a thread other than the dialog's:
//   - MessageBox and AskYesNo wait for the user's answer and return it;
//   - everything else may be posted to the dialog's thread and return at once (the job
//     must not wait for the UI thread once per block). Posted calls keep their order.
// Once Exit has begun (platform::RequestShutdown), MessageBox and AskYesNo return at once
// (AskYesNo with No), and the dialog may drop what is still posted: the job stops at its
// next step and sends nothing more.
#pragma once

#include <cstdint>
#include <string>

#include "runs/RunDisplay.h"

namespace upgrader {

// What every run shows (the log, the two timers, the bar, the total blocks text, a wait)
// is the run's display; the rest is the upgrader's own.
class DialogOps : public virtual runs::RunDisplay {
  public:
    // A message box with an OK button; returns when it has been dismissed. An empty
    // caption stands for the program's name (the executable's file name).
    virtual void MessageBox(const std::string& text, const std::string& caption) = 0;
    // A Yes/No message box; true only when the user answered Yes.
    virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;

    // Button 1023 "Upgrade Main Unit (U1)".
    virtual void EnableUpgradeButton(bool enable) = 0;

    // Copies every dialog text (the state's percentText and writtenBlocksText, and the
    // dialog's own) into its control.
    virtual void RefreshTexts() = 0;

    // The text of portList's selected entry ("COM3"); empty when nothing is selected.
    virtual std::string SelectedPort() = 0;
};

}  // namespace upgrader
