#include "kestrune/app/KestruneDlg.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <memory>

#include "dialogs/PortListShow.h"
#include "kestrune/app/KestruneLook.h"
#include "kestrune/app/KestruneTemplate.h"
#include "kestrune/bootloader/FlashJob.h"
#include "kestrune/image/ImageFile.h"
#include "kestrune/serial/Ports.h"
#include "platform/Diagnostics.h"
#include "platform/ShutdownRequest.h"

namespace kestrune {
namespace {

// The frame's part of the look: caption, size, font, icon, message box icons, the about
// item and box.
dialogs::JobDialogLook Look() {
    return {kCaption,
            kDialogWidth,
            kDialogHeight,
            DialogFont(),
            AppIcon(),
            QMessageBox::NoIcon,
            QMessageBox::Warning,
            kAboutItem,
            {QString::fromUtf8(kAboutCaption), QString::fromUtf8(kAboutVersionLine),
             QString::fromUtf8(kAboutPurposeLine), QString::fromUtf8(kAboutOkText)},
            dialogs::ToAboutLayout(kAboutTemplate)};
}

}  // namespace

MainDialog::MainDialog(QWidget* parent)
    : dialogs::JobDialog(parent, jobState_, Look()), flasher_{jobState_, *this, link_} {
    // Construction: the texts start empty and no job is chosen.
    jobState_.percentText.Set("");
    jobState_.writtenBlocksText.Set("");
    jobState_.jobKind = JobKind::NoJob;

    setObjectName(QStringLiteral("mainDialog"));
    CreateControls();
    InitialiseDialog();
}

MainDialog::~MainDialog() {
    Shutdown();
    DialogOps* self = this;
    jobState_.mainDialog.compare_exchange_strong(self, nullptr);
}

void MainDialog::CreateControls() {
    dialogs::JobDialog::CreateControls(
        DialogTemplate(),
        {ctl::LogList, ctl::Progress, ctl::Percent, ctl::TotalBlocks, ctl::WrittenBlocks,
         ctl::Elapsed, ctl::Remaining, ctl::Speed},
        [this](int id) { OnCommand(id); });
    portList_ = qobject_cast<QComboBox*>(Control(ctl::PortList));
    baudList_ = qobject_cast<QComboBox*>(Control(ctl::BaudList));
    for (const char* rate : kBaudRates) {
        baudList_->addItem(QString::fromUtf8(rate));
    }
}

void MainDialog::InitialiseDialog() {
    jobState_.mainDialog = this;

    platform::PortDiscovery discovery;
    DiscoverPorts(&discovery);
    dialogs::ShowDiscoveredPorts(discovery, *portList_, *LogList());

    panel_.Reset();

    jobState_.progressPhase = ProgressPhase::Idle;
    jobState_.jobKind = JobKind::UpdateMcu;

    baudList_->setCurrentIndex(kMcuBaudIndex);
    panel_.CopyToControls();
    // The first control in tab order has the focus.
    portList_->setFocus();
}

// ---- Commands ------------------------------------------------------------------------

void MainDialog::OnCommand(int id) {
    switch (id) {
        case ctl::UpdateDsp:
            OnUpdateDsp();
            break;
        case ctl::Exit:
            OnExit();
            break;
        case ctl::UpdateMcu:
            OnUpdateMcu();
            break;
        case ctl::ReadVersion:
            OnReadVersion();
            break;
        case ctl::ResetEeprom:
            OnResetEeprom();
            break;
        case ctl::PrepareImageCommand:
            // The port and the image belong to a running job.
            if (!JobBlocksNewJob()) {
                PrepareImage(jobState_, *this);
            }
            break;
        case ctl::ClosePortCommand:
            if (!JobBlocksNewJob()) {
                ClosePort(flasher_);
            }
            break;
        default:
            break;
    }
}

void MainDialog::OnUpdateDsp() {
    StartJob(JobKind::UpdateDsp, true, false);
}

void MainDialog::OnUpdateMcu() {
    StartJob(JobKind::UpdateMcu, true, true);
}

void MainDialog::OnReadVersion() {
    StartJob(JobKind::ReadVersion, false, false);
}

void MainDialog::OnResetEeprom() {
    if (JobBlocksNewJob()) {
        return;
    }
    MessageBoxRequest question{kResetEepromQuestion, kResetEepromCaption, true};
    if (!ShowMessageBox(question)) {
        return;
    }
    StartJob(JobKind::ResetEeprom, false, false);
}

bool MainDialog::JobBlocksNewJob() const {
    // A job is over for the dialog once it has given its buttons back; its thread then only
    // returns.
    return handOver_.HasJobThread() && handOver_.JobRunning() && !jobButtonsBack_;
}

bool MainDialog::JobRunning() const {
    return handOver_.JobRunning();
}

void MainDialog::StartJob(JobKind kind, bool negotiate, bool mcuBaud) {
    // The buttons are disabled by the job itself, a moment after it starts; until then a
    // second click (or the Enter key, or a hidden command) must not start another job.
    if (Closing() || JobBlocksNewJob()) {
        return;
    }
    panel_.ReadControls();
    if (mcuBaud) {
        baudList_->setCurrentIndex(kMcuBaudIndex);
    }
    jobState_.jobKind = kind;
    negotiateBaud_ = negotiate;
    if (portList_->currentIndex() < 0) {
        ShowMessageBox({kNoPort, kCaption, false});
        return;
    }
    portName_ = portList_->currentText().toStdString();

    jobButtonsBack_ = false;
    std::string error;
    if (!handOver_.StartJob([this] { RunFlashJob(flasher_); }, error)) {
        jobButtonsBack_ = true;
        platform::DebugOutput("kestrune: cannot start the job thread: " + error);
    }
}

void MainDialog::OnExit() {
    Shutdown();
    QDialog::done(QDialog::Rejected);
}

void MainDialog::reject() {
    OnExit();
}

void MainDialog::Shutdown() {
    if (shutDown_) {
        return;
    }
    shutDown_ = true;
    // Nothing may go out once Exit has begun: the link refuses every further command and
    // closes the port (which also ends a write that the device does not take) before the
    // job is woken, so a job that wakes finds no line to send a retry on.
    link_.Stop();
    const bool jobThread = handOver_.HasJobThread();
    if (jobThread) {
        // Every wait and sleep of the job returns at once from here on, and every call it
        // makes on the dialog returns without touching it; the job runs to its end quickly.
        platform::RequestShutdown();
    }
    // A box still open: the "Rest EEPROM" question, the about box.
    CloseFrame();
    if (jobThread) {
        handOver_.WaitForJob();
    }
    // A job that was only starting may have opened it meanwhile.
    if (link_.serialPort.IsOpen()) {
        link_.serialPort.Close();
    }
}

// ---- DialogOps -----------------------------------------------------------------------

void MainDialog::EnableJobButtons(bool enable) {
    RunOnUiThread([this, enable] {
        const int ids[] = {ctl::UpdateDsp, ctl::UpdateMcu, ctl::ReadVersion};
        if (!enable) {
            focus_.Leave({Control(ids[0]), Control(ids[1]), Control(ids[2])}, *LogList());
        }
        for (int id : ids) {
            Control(id)->setEnabled(enable);
        }
        if (enable) {
            focus_.Return(*LogList());
        }
        jobButtonsBack_ = enable;
    });
}

void MainDialog::MessageBox(const std::string& text) {
    RunOnUiThread([this, text] { ShowMessageBox({text, kCaption, false}); });
}

std::string MainDialog::PortName() {
    // Written by the command handler before the job thread was started, and not again
    // while the job runs.
    return portName_;
}

int MainDialog::BaudIndex() {
    auto index = std::make_shared<int>(-1);
    RunOnUiThread([this, index] { *index = baudList_->currentIndex(); });
    return *index;
}

bool MainDialog::NegotiateBaud() {
    return negotiateBaud_;
}

// ---- Timer ---------------------------------------------------------------------------

void MainDialog::OnRunEnded(ProgressPhase ended) {
    if (ended == ProgressPhase::Finished) {
        PlayEndSound();
    }
}

// ---- Keys ----------------------------------------------------------------------------

void MainDialog::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // A push button with the focus takes Enter for itself; anywhere else Enter is
            // "Update DSP", and only while that button can be pressed.
            auto* focused = qobject_cast<QPushButton*>(focusWidget());
            QPushButton* target = focused != nullptr ? focused : Button(ctl::UpdateDsp);
            if (target->isEnabled() && target->isVisible()) {
                target->click();
            }
            event->accept();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

}  // namespace kestrune
