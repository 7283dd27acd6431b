// The upgrader's main dialog: the port choice, the upgrade and exit buttons, the progress
// panel and the log. It owns the upgrade state and the serial port, runs each command's
// handler and its job away from the UI thread, and is the DialogOps that they talk to:
// message boxes wait for the answer, everything else is posted and shown in order.
#pragma once

#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dialogs/ProgressBarFeed.h"
#include "dialogs/TemplateLayout.h"
#include "dialogs/UiHandOver.h"
#include "platform/ProgressFigures.h"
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
class QTimer;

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

// A message box the dialog wants to show. Tests answer it instead of a person.
struct MessageBoxRequest {
    std::string text;
    std::string caption;
    bool yesNo = false;  // Yes and No; otherwise OK alone
};
// Returns true for Yes (or OK).
using MessageBoxHandler = std::function<bool(const MessageBoxRequest&)>;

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
    const std::string& TotalBlocksText() const { return totalBlocksText_; }
    const std::string& ElapsedText() const { return figures_.elapsedText; }
    const std::string& RemainingText() const { return figures_.remainingText; }
    const std::string& SpeedText() const { return figures_.speedText; }

    // DialogOps, for the command handlers and the job.
    void LogLine(const std::string& text) override;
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

    // Data exchange between the dialog's variables and its controls.
    void CopyToControls();
    void ReadControls();

    bool ShowMessageBox(const MessageBoxRequest& request);
    // Stops a running command and its job and closes the port; Exit, OK and the end.
    void Shutdown();

    void StartTimerNow(int id, uint32_t periodMs);
    void StopTimerNow(int id);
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
    QTimer* eraseTimer_ = nullptr;
    QTimer* programTimer_ = nullptr;

    // Dialog texts (UI thread).
    std::string totalBlocksText_;
    platform::ProgressFigures figures_;

    MessageBoxHandler messageBoxHandler_;
    QPointer<QWidget> focusBeforeJob_;  // the upgrade button, when it had the focus
    bool shutDown_ = false;
};

}  // namespace upgrader
