// The upgrader's main dialog: the port choice, the upgrade and exit buttons, the progress
// panel and the log. It owns the upgrade state and the serial port, runs each command's
// handler and its job away from the UI thread, and is the DialogOps that they talk to:
// message boxes wait for the answer, everything else is posted and shown in order (the
// run's display is the frame of both dialogs, dialogs/JobDialog.h).
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>

#include "dialogs/JobDialog.h"
#include "runs/JobThread.h"
#include "upgrader/app/UpgraderTemplate.h"
#include "upgrader/job/DialogOps.h"
#include "upgrader/job/UpgradeState.h"
#include "upgrader/job/Upgrader.h"
#include "upgrader/serial/Serial.h"

class QComboBox;
class QLabel;
class QMenu;

namespace upgrader {

using dialogs::ControlKind;
using dialogs::TemplateControl;

using dialogs::MessageBoxHandler;
using dialogs::MessageBoxRequest;

class UpgraderDialog : public dialogs::JobDialog, public DialogOps {
    Q_OBJECT
  public:
    explicit UpgraderDialog(QWidget* parent = nullptr);
    ~UpgraderDialog() override;

    QComboBox* PortList() const { return portList_; }
    QLabel* Logo() const { return logo_; }

    UpgradeState& State() { return state_; }
    SerialPort& Port() { return serialPort_; }

    // A command as the controls, the keys and the context menu send it.
    void OnCommand(int id);
    // True from a command's start (its question included) until its job has ended.
    bool JobRunning() const;

    // The caption of the program's own message boxes: the executable's name.
    static std::string ProgramName();

    // DialogOps, for the command handlers and the job; the run's display is the frame's.
    using dialogs::JobDialog::LogLine;
    void MessageBox(const std::string& text, const std::string& caption) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    void EnableUpgradeButton(bool enable) override;
    void RefreshTexts() override;
    std::string SelectedPort() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The close box and the Exit button.
    void reject() override;
    // The end sound after a good run, and the box that says how it ended.
    void OnRunEnded(ProgressPhase ended) override;
    // "Update MCU..." after "About...".
    void AddContextMenuItems(QMenu& menu) override;

  private:
    void CreateControls();
    void InitialiseDialog();

    void OnUpgradeMainUnit();
    void OnUpdateMcu();
    void OnOk();
    void OnExit();
    // Runs a command's handler, and then the job it starts, away from the UI thread.
    void StartCommand(std::function<void()> handler);

    // Stops a running command and its job and closes the port; Exit, OK and the end.
    void Shutdown();

    void EnableUpgradeButtonNow(bool enable);

    UpgradeState state_;
    SerialPort serialPort_;
    Upgrader upgrader_;
    // The job's own thread; the command's handler runs on the frame's.
    runs::JobThread jobThread_;

    QComboBox* portList_ = nullptr;
    QLabel* logo_ = nullptr;

    bool shutDown_ = false;
};

}  // namespace upgrader
