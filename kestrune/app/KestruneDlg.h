// The flasher's main dialog: serial settings, the command buttons, the progress panel and
// the log. It owns the job state, the serial link and the job thread, and it is the
// DialogOps that a job talks to. What the job shows (log lines, timers, progress, texts) is
// handed to the UI thread without waiting, the progress bar at the UI thread's pace; the
// calls that answer (a message box, the baud list) and the buttons' state wait for it.
#pragma once

#include <QDialog>
#include <atomic>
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
#include "kestrune/job/DialogOps.h"
#include "kestrune/job/JobState.h"
#include "kestrune/serial/Flasher.h"
#include "kestrune/serial/SerialLink.h"

class QComboBox;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;

namespace kestrune {

using dialogs::ControlKind;
using dialogs::TemplateControl;

// Control ids of the dialog template.
namespace ctl {
inline constexpr int None = dialogs::kNoControlId;  // group boxes and labels
inline constexpr int UpdateDsp = 1;
inline constexpr int Exit = 2;
inline constexpr int UpdateMcu = 3;
inline constexpr int LogList = 1001;
inline constexpr int PrepareImageCommand = 1002;  // sent by no control
inline constexpr int PortList = 1003;
inline constexpr int BaudList = 1004;
inline constexpr int ClosePortCommand = 1012;  // sent by no control
inline constexpr int Progress = 1013;
inline constexpr int Percent = 1016;
inline constexpr int TotalBlocks = 1017;
inline constexpr int WrittenBlocks = 1018;
inline constexpr int Elapsed = 1019;
inline constexpr int Remaining = 1020;
inline constexpr int Speed = 1021;
inline constexpr int CurrentId = 1031;
inline constexpr int ReadVersion = 1035;
inline constexpr int ResetEeprom = 1036;
}  // namespace ctl

using dialogs::MessageBoxHandler;
using dialogs::MessageBoxRequest;

class MainDialog : public QDialog, public DialogOps {
    Q_OBJECT
  public:
    explicit MainDialog(QWidget* parent = nullptr);
    ~MainDialog() override;

    // The controls in template order, and by id (objectName "ctl<id>").
    const std::vector<TemplateControl>& TemplateControls() const { return controls_; }
    QWidget* Control(int id) const;
    QPushButton* Button(int id) const;
    QComboBox* PortList() const { return portList_; }
    QComboBox* BaudList() const { return baudList_; }
    QListWidget* LogList() const { return logList_; }
    QProgressBar* ProgressBar() const { return progressBar_; }

    JobState& Job() { return jobState_; }
    SerialLink& Link() { return link_; }

    // A command as the template's controls (and the keys) send it.
    void OnCommand(int id);
    // The timer handler for EraseTimer and ProgramTimer.
    void OnTimer(int id);
    bool TimerActive(int id) const;
    // True from the start of a job until its thread has ended.
    bool JobRunning() const;

    // The about box, from the context menu and F1.
    void ShowAboutBox();
    QMenu* CreateContextMenu(QWidget* parent);

    // Replaces the real message boxes (tests); an empty handler restores them.
    void SetMessageBoxHandler(MessageBoxHandler handler);

    // The dialog texts of the progress panel, as the data exchange binds them.
    const std::string& TotalBlocksText() const { return panel_.TotalBlocksText(); }
    const std::string& ElapsedText() const { return panel_.Figures().elapsedText; }
    const std::string& RemainingText() const { return panel_.Figures().remainingText; }
    const std::string& SpeedText() const { return panel_.Figures().speedText; }

    // DialogOps, for the job thread.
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

    bool Closing() const { return handOver_.Closing(); }
    // Calls of the job thread that wait for the UI thread right now.
    std::size_t PendingUiCalls() const { return handOver_.PendingCalls(); }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Escape and the close box end up here: both are "Exit".
    void reject() override;

  private:
    void CreateControls();
    void InitialiseDialog();

    void OnUpdateDsp();
    void OnUpdateMcu();
    void OnReadVersion();
    void OnResetEeprom();
    void OnExit();
    void StartJob(JobKind kind, bool negotiate, bool mcuBaud);
    bool JobBlocksNewJob() const;

    bool ShowMessageBox(const MessageBoxRequest& request) { return boxes_.Show(request); }

    // Runs fn on the UI thread and returns when it has run; at once, without running it,
    // once the dialog is closing.
    void RunOnUiThread(std::function<void()> fn) { handOver_.Call(std::move(fn)); }
    // Stops a running job and closes the port; the dialog's end and its destructor.
    void Shutdown();

    JobState jobState_;
    // After the job that calls it.
    dialogs::UiHandOver handOver_;
    // The bar as the job last set it; the UI thread shows it when it comes to it.
    dialogs::ProgressBarFeed progress_{handOver_, 1};
    SerialLink link_;
    Flasher flasher_;

    std::vector<TemplateControl> controls_;
    std::map<int, QWidget*> controlsById_;
    QComboBox* portList_ = nullptr;
    QComboBox* baudList_ = nullptr;
    QListWidget* logList_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    // Dialog texts and timers (UI thread).
    dialogs::ProgressPanel panel_{*this, dialogs::ProgressStateOf(jobState_),
                                  [this](int id) { OnTimer(id); }};

    // Set by the command handler before the job thread starts; read by the job.
    std::string portName_;
    std::atomic<bool> negotiateBaud_{false};

    dialogs::MessageBoxes boxes_{*this, QMessageBox::NoIcon, QMessageBox::Warning};
    dialogs::JobFocus focus_{*this};

    bool jobButtonsBack_ = true;  // UI thread: the running job has enabled its buttons again
    bool shutDown_ = false;
};

}  // namespace kestrune
