// The flasher's main dialog: serial settings, the command buttons, the progress panel and
// the log. It owns the job state and the serial link, and it is the DialogOps that a job
// talks to. What the job shows (log lines, timers, progress, texts) goes through the frame
// of both dialogs (dialogs/JobDialog.h) without waiting; the calls that answer (a message
// box, the baud list) and the buttons' state wait for the UI thread.
#pragma once

#include <QDialog>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "dialogs/JobDialog.h"
#include "kestrune/app/KestruneTemplate.h"
#include "kestrune/job/DialogOps.h"
#include "kestrune/job/Flasher.h"
#include "kestrune/job/JobState.h"
#include "kestrune/serial/SerialLink.h"

class QComboBox;

namespace kestrune {

using dialogs::ControlKind;
using dialogs::TemplateControl;

using dialogs::MessageBoxHandler;
using dialogs::MessageBoxRequest;

class MainDialog : public dialogs::JobDialog, public DialogOps {
    Q_OBJECT
  public:
    explicit MainDialog(QWidget* parent = nullptr);
    ~MainDialog() override;

    QComboBox* PortList() const { return portList_; }
    QComboBox* BaudList() const { return baudList_; }

    JobState& Job() { return jobState_; }
    SerialLink& Link() { return link_; }

    // A command as the template's controls (and the keys) send it.
    void OnCommand(int id);
    // True from the start of a job until its thread has ended.
    bool JobRunning() const;

    // DialogOps, for the job thread; the run's display is the frame's.
    using dialogs::JobDialog::LogLine;
    void EnableJobButtons(bool enable) override;
    void MessageBox(const std::string& text) override;
    std::string PortName() override;
    int BaudIndex() override;
    bool NegotiateBaud() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Escape and the close box end up here: both are "Exit".
    void reject() override;
    // The end sound after a good run.
    void OnRunEnded(ProgressPhase ended) override;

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

    // Runs fn on the UI thread and returns when it has run; at once, without running it,
    // once the dialog is closing.
    void RunOnUiThread(std::function<void()> fn) { handOver_.Call(std::move(fn)); }
    // Stops a running job and closes the port; the dialog's end and its destructor.
    void Shutdown();

    JobState jobState_;
    SerialLink link_;
    Flasher flasher_;

    QComboBox* portList_ = nullptr;
    QComboBox* baudList_ = nullptr;

    // Set by the command handler before the job thread starts; read by the job.
    std::string portName_;
    std::atomic<bool> negotiateBaud_{false};

    bool jobButtonsBack_ = true;  // UI thread: the running job has enabled its buttons again
    bool shutDown_ = false;
};

}  // namespace kestrune
