// The upgrader's main dialog: the port choice, the upgrade and exit buttons, the progress
// panel and the log. It owns the upgrade state and the serial port, runs each command's
// handler and its job away from the UI thread, and is the DialogOps that they talk to:
// message boxes wait for the answer, everything else is posted and shown in order.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dialogs/JobFrame.h"
#include "dialogs/MessageBoxes.h"
#include "dialogs/ProgressBarFeed.h"
#include "dialogs/ProgressPanel.h"
#include "dialogs/TemplateLayout.h"
#include "dialogs/UiHandOver.h"
#include "upgrader/job/DialogOps.h"
#include "upgrader/job/JobRunner.h"
#include "upgrader/job/UpgradeState.h"
#include "upgrader/serial/Serial.h"
#include "upgrader/serial/Upgrader.h"

class QComboBox;
class QLabel;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;

namespace upgrader {

using dialogs::ControlKind;
using dialogs::TemplateControl;

// Control ids of the dialog template, and the commands that no control sends.
namespace ctl {
inline constexpr int None = dialogs::kNoControlId;  // group boxes, labels, the logo
inline constexpr int Ok = 1;                         // the Enter key; no control
inline constexpr int Exit = 2;
inline constexpr int LogList = 1001;
inline constexpr int PortList = 1003;
inline constexpr int Progress = 1013;
inline constexpr int Percent = 1016;
inline constexpr int TotalBlocks = 1017;
inline constexpr int WrittenBlocks = 1018;
inline constexpr int Elapsed = 1019;
inline constexpr int Remaining = 1020;
inline constexpr int Speed = 1021;
inline constexpr int UpgradeMainUnit = 1023;
inline constexpr int UpdateMcu = 1025;  // the context menu and Ctrl+Shift+M
}  // namespace ctl

using dialogs::MessageBoxHandler;
using dialogs::MessageBoxRequest;

class UpgraderDialog : public QDialog, public DialogOps {
    Q_OBJECT
  public:
    explicit UpgraderDialog(QWidget* parent = nullptr);
    ~UpgraderDialog() override;

    // The controls in template order, and by id (objectName "ctl<id>").
    const std::vector<TemplateControl>& TemplateControls() const { return controls_; }
    QWidget* Control(int id) const;
    QPushButton* Button(int id) const;
    QComboBox* PortList() const { return portList_; }
    QListWidget* LogList() const { return logList_; }
    QProgressBar* ProgressBar() const { return progressBar_; }
    QLabel* Logo() const { return logo_; }

    UpgradeState& State() { return state_; }
    SerialPort& Port() { return serialPort_; }

    // A command as the controls, the keys and the context menu send it.
    void OnCommand(int id);
    // The timer handler for EraseTimer and ProgramTimer.
    void OnTimer(int id);
    bool TimerActive(int id) const;
    // True from a command's start (its question included) until its job has ended.
    bool JobRunning() const;

    void ShowAboutBox();
    // "About..." and "Update MCU...".
    QMenu* CreateContextMenu(QWidget* parent);

    // Replaces the real message boxes (tests); an empty handler restores them.
    void SetMessageBoxHandler(MessageBoxHandler handler);
    // The caption of the program's own message boxes: the executable's name.
    static std::string ProgramName();

    // The dialog's own texts, as the data exchange binds them.
    const std::string& TotalBlocksText() const { return panel_.TotalBlocksText(); }
    const std::string& ElapsedText() const { return panel_.Figures().elapsedText; }
    const std::string& RemainingText() const { return panel_.Figures().remainingText; }
    const std::string& SpeedText() const { return panel_.Figures().speedText; }

    // DialogOps, for the command handlers and the job.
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

    bool Closing() const { return handOver_.Closing(); }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // The close box and the Exit button.
    void reject() override;

  private:
    void CreateControls();
    void InitialiseDialog();

    void OnUpgradeMainUnit();
    void OnUpdateMcu();
    void OnOk();
    void OnExit();
    // Runs a command's handler, and then the job it starts, away from the UI thread.
    void StartCommand(std::function<void()> handler);

    bool ShowMessageBox(const MessageBoxRequest& request) { return boxes_.Show(request); }
    // Stops a running command and its job and closes the port; Exit, OK and the end.
    void Shutdown();

    void EnableUpgradeButtonNow(bool enable);

    UpgradeState state_;
    SerialPort serialPort_;
    Upgrader upgrader_;
    JobRunner jobRunner_;
    // After the state and the port, which the threads it carries use; before the widgets.
    dialogs::UiHandOver handOver_;
    // The bar as the job last set it; the UI thread shows it when it comes to it.
    dialogs::ProgressBarFeed progress_{handOver_, 1};

    std::vector<TemplateControl> controls_;
    std::map<int, QWidget*> controlsById_;
    QComboBox* portList_ = nullptr;
    QListWidget* logList_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QLabel* logo_ = nullptr;
    // Dialog texts and timers (UI thread).
    dialogs::ProgressPanel panel_{*this, dialogs::ProgressStateOf(state_),
                                  [this](int id) { OnTimer(id); }};

    dialogs::MessageBoxes boxes_{*this, QMessageBox::Question, QMessageBox::NoIcon};
    dialogs::JobFocus focus_{*this};
    bool shutDown_ = false;
};

}  // namespace upgrader
