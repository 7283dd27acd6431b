#include "kestrune/app/KestruneDlg.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <memory>

#include "dialogs/AboutDialog.h"
#include "dialogs/PortListShow.h"
#include "kestrune/app/KestruneLook.h"
#include "kestrune/bootloader/FlashJob.h"
#include "kestrune/image/ImageFile.h"
#include "kestrune/serial/Ports.h"
#include "platform/Clock.h"
#include "platform/System.h"

namespace kestrune {
namespace {

// Texts the user sees.
const char* const kCaption = "Kestrune";
const char* const kAboutItem = "关于 Kestrune(&A)...";
const char* const kAboutCaption = "关于 Kestrune";
const char* const kAboutVersionLine = "Kestrune 1.0 版";
const char* const kAboutPurposeLine = "Firmware service tool for Linux";
const char* const kAboutOkText = "确定";
const char* const kNoPort = "Canot find serial interface!";
const char* const kResetEepromQuestion =
    " Please do this action only inverter always report 17 fault after Update MCU,Continue ? ";
const char* const kResetEepromCaption = "This action will reset EEPROM";
const char* const kEndSound = "C:\\WINDOWS\\Media\\tada.wav";
const char* const kBaudRates[] = {" 4800", " 9600", "19200", "38400"};

constexpr int kDialogWidth = 401;
constexpr int kDialogHeight = 211;
constexpr int kMcuBaudIndex = 2;  // "19200"

using K = ControlKind;

// The dialog template, in its order (which is also the tab order).
std::vector<TemplateControl> DialogTemplate() {
    return {
        {ctl::PortList, K::ComboBox, "", 61, 19, 69, 61, true, true, nullptr},
        {ctl::UpdateDsp, K::PushButton, "Update DSP", 17, 129, 105, 31, true, true, nullptr},
        {ctl::Exit, K::PushButton, "Exit", 17, 167, 105, 33, true, true, nullptr},
        {ctl::None, K::GroupBox, "Information", 146, 5, 223, 200, true, true, nullptr},
        {ctl::Progress, K::ProgressBar, "", 157, 64, 208, 11, true, true, nullptr},
        {ctl::Percent, K::StaticText, "Static", 264, 47, 24, 8, true, true, nullptr},
        {ctl::None, K::GroupBox, "SerialSetting", 8, 7, 131, 72, true, true, nullptr},
        {ctl::LogList, K::ListBox, "", 155, 85, 210, 116, true, true, nullptr},
        {ctl::None, K::StaticText, "Serial:", 13, 21, 29, 8, true, true, nullptr},
        {ctl::None, K::StaticText, "Total Blocks:", 158, 17, 53, 8, true, true, nullptr},
        {ctl::TotalBlocks, K::Edit, "", 212, 16, 40, 13, true, true, nullptr},
        {ctl::None, K::StaticText, "Writed Blocks:", 256, 15, 57, 8, true, true, nullptr},
        {ctl::WrittenBlocks, K::Edit, "", 322, 13, 42, 12, true, true, nullptr},
        {ctl::None, K::StaticText, "Escape Time:", 158, 33, 49, 8, true, true, nullptr},
        {ctl::Elapsed, K::Edit, "", 212, 31, 40, 13, true, true, nullptr},
        {ctl::None, K::StaticText, "Remain Time:", 256, 31, 49, 8, true, true, nullptr},
        {ctl::Remaining, K::Edit, "", 322, 28, 42, 12, true, true, nullptr},
        {ctl::None, K::StaticText, "Speed:", 158, 48, 25, 8, true, true, nullptr},
        {ctl::Speed, K::Edit, "", 212, 46, 42, 12, true, true, nullptr},
        {ctl::None, K::StaticText, "Current ID:", 260, 123, 47, 11, false, true, nullptr},
        {ctl::CurrentId, K::Edit, "", 314, 119, 40, 13, false, true, nullptr},
        {ctl::UpdateMcu, K::PushButton, "Update MCU", 18, 87, 103, 31, true, true, nullptr},
        {ctl::ReadVersion, K::PushButton, "Read Version", 147, 157, 80, 18, false, false, nullptr},
        {ctl::ResetEeprom, K::PushButton, "Rest EEPROM", 148, 181, 80, 18, false, false, nullptr},
        {ctl::None, K::StaticText, "Baudrate", 13, 41, 34, 12, true, true, nullptr},
        {ctl::BaudList, K::ComboBox, "", 61, 41, 69, 61, true, true, nullptr},
    };
}

QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

MainDialog::MainDialog(QWidget* parent)
    : QDialog(parent), handOver_(*this), link_(jobState_), flasher_{jobState_, *this, link_} {
    // Construction: the texts start empty and no job is chosen.
    jobState_.percentText.Set("");
    jobState_.writtenBlocksText.Set("");
    jobState_.jobKind = JobKind::NoJob;

    setObjectName(QStringLiteral("mainDialog"));
    dialogs::SetUpFixedDialog(*this, kCaption, AppIcon(), DialogFont(), kDialogWidth,
                              kDialogHeight);

    CreateControls();

    // Linux window managers give a program no system menu of its own to extend; the about
    // item lives in the context menu and under F1.
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, &MainDialog::ShowAboutBox);

    InitialiseDialog();
}

MainDialog::~MainDialog() {
    Shutdown();
    DialogOps* self = this;
    jobState_.mainDialog.compare_exchange_strong(self, nullptr);
}

void MainDialog::CreateControls() {
    controls_ = DialogTemplate();
    controlsById_ =
        dialogs::CreateTemplateControls(*this, controls_, [this](int id) { OnCommand(id); });
    portList_ = qobject_cast<QComboBox*>(Control(ctl::PortList));
    baudList_ = qobject_cast<QComboBox*>(Control(ctl::BaudList));
    logList_ = qobject_cast<QListWidget*>(Control(ctl::LogList));
    progressBar_ = qobject_cast<QProgressBar*>(Control(ctl::Progress));
    progress_.SetBar(progressBar_);
    panel_.SetControls({Control(ctl::TotalBlocks), Control(ctl::WrittenBlocks),
                        Control(ctl::Elapsed), Control(ctl::Remaining), Control(ctl::Speed),
                        qobject_cast<QLabel*>(Control(ctl::Percent)), progressBar_});
    for (const char* rate : kBaudRates) {
        baudList_->addItem(QString::fromUtf8(rate));
    }
}

void MainDialog::InitialiseDialog() {
    jobState_.mainDialog = this;

    platform::PortDiscovery discovery;
    DiscoverPorts(&discovery);
    dialogs::ShowDiscoveredPorts(discovery, *portList_, *logList_);

    panel_.Reset();

    jobState_.progressPhase = ProgressPhase::Idle;
    jobState_.jobKind = JobKind::UpdateMcu;

    baudList_->setCurrentIndex(kMcuBaudIndex);
    panel_.CopyToControls();
    // The first control in tab order has the focus.
    portList_->setFocus();
}

QWidget* MainDialog::Control(int id) const {
    const auto found = controlsById_.find(id);
    return found != controlsById_.end() ? found->second : nullptr;
}

QPushButton* MainDialog::Button(int id) const {
    return qobject_cast<QPushButton*>(Control(id));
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
    handOver_.Close();
    panel_.StopTimers();
    // A box still open: the "Rest EEPROM" question, the about box.
    dialogs::RejectOpenBoxes(*this);
    if (jobThread) {
        handOver_.WaitForJob();
    }
    // A job that was only starting may have opened it meanwhile.
    if (link_.serialPort.IsOpen()) {
        link_.serialPort.Close();
    }
}

// ---- DialogOps -----------------------------------------------------------------------

void MainDialog::LogLine(const std::string& text, outcome::Severity) {
    handOver_.Show([this, text] { logList_->insertItem(0, FromStd(text)); });
}

void MainDialog::EnableJobButtons(bool enable) {
    RunOnUiThread([this, enable] {
        const int ids[] = {ctl::UpdateDsp, ctl::UpdateMcu, ctl::ReadVersion};
        if (!enable) {
            focus_.Leave({Control(ids[0]), Control(ids[1]), Control(ids[2])}, *logList_);
        }
        for (int id : ids) {
            Control(id)->setEnabled(enable);
        }
        if (enable) {
            focus_.Return(*logList_);
        }
        jobButtonsBack_ = enable;
    });
}

void MainDialog::StartTimer(int id, uint32_t periodMs) {
    handOver_.Show([this, id, periodMs] { panel_.StartTimer(id, periodMs); });
}

void MainDialog::StopTimer(int id) {
    handOver_.Show([this, id] { panel_.StopTimer(id); });
}

bool MainDialog::TimerActive(int id) const {
    return panel_.TimerActive(id);
}

void MainDialog::SetProgressRange(int lower, int upper) {
    progress_.SetRange(lower, upper);
}

void MainDialog::SetProgressPos(int pos) {
    progress_.SetPos(pos);
}

void MainDialog::MessageBox(const std::string& text) {
    RunOnUiThread([this, text] { ShowMessageBox({text, kCaption, false}); });
}

void MainDialog::SetTotalBlocksText(const std::string& text) {
    handOver_.Show([this, text] { panel_.SetTotalBlocksText(text); });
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

void MainDialog::OnTimer(int id) {
    if (id == EraseTimer) {
        panel_.EraseTick();
    } else if (id == ProgramTimer) {
        panel_.AdvanceFigures();
        // The job may move on meanwhile; only the phase seen here goes back to Idle.
        ProgressPhase finished = ProgressPhase::Finished;
        ProgressPhase failed = ProgressPhase::Failed;
        if (jobState_.progressPhase.compare_exchange_strong(finished, ProgressPhase::Idle)) {
            platform::PlaySoundAsync(kEndSound);
        } else {
            jobState_.progressPhase.compare_exchange_strong(failed, ProgressPhase::Idle);
        }
        panel_.CopyToControls();
    }
}

// ---- Message boxes, keys, menus ------------------------------------------------------

void MainDialog::SetMessageBoxHandler(MessageBoxHandler handler) {
    boxes_.SetHandler(std::move(handler));
}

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

QMenu* MainDialog::CreateContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    QAction* about = menu->addAction(QString::fromUtf8(kAboutItem));
    about->setObjectName(QStringLiteral("aboutAction"));
    connect(about, &QAction::triggered, this, &MainDialog::ShowAboutBox);
    return menu;
}

void MainDialog::contextMenuEvent(QContextMenuEvent* event) {
    dialogs::PopUpContextMenu(CreateContextMenu(this), event);
}

void MainDialog::ShowAboutBox() {
    const dialogs::AboutTexts texts{QString::fromUtf8(kAboutCaption),
                                    QString::fromUtf8(kAboutVersionLine),
                                    QString::fromUtf8(kAboutPurposeLine),
                                    QString::fromUtf8(kAboutOkText)};
    const dialogs::AboutLayout layout{235, 55, 11, 17, QRect(40, 10, 119, 8),
                                      QRect(40, 25, 119, 8), QRect(178, 7, 50, 14)};
    dialogs::AboutDialog about(texts, layout, DialogFont(), AppIcon(), this);
    about.exec();
}

}  // namespace kestrune
