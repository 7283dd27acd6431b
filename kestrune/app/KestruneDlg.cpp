#include "kestrune/app/KestruneDlg.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <iterator>

#include "dialogs/AboutDialog.h"
#include "dialogs/DialogUnits.h"
#include "dialogs/PortChoice.h"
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
constexpr int kPercentTextLimit = 5;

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

int TimerInterval(uint32_t periodMs) {
    // Dialog timers run on the same (possibly sped-up) time base as the job.
    const auto real =
        std::chrono::duration_cast<std::chrono::milliseconds>(platform::RealDuration(periodMs));
    return static_cast<int>(std::clamp<long long>(real.count(), 1, 1LL << 30));
}

}  // namespace

MainDialog::MainDialog(QWidget* parent)
    : QDialog(parent), handOver_(*this), link_(jobState_), flasher_{jobState_, *this, link_} {
    // Construction: the texts start empty and no job is chosen.
    jobState_.percentText.Set("");
    jobState_.writtenBlocksText.Set("");
    jobState_.jobKind = JobKind::NoJob;

    setObjectName(QStringLiteral("mainDialog"));
    setWindowTitle(QString::fromUtf8(kCaption));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowIcon(AppIcon());
    setFont(DialogFont());
    setFixedSize(dialogs::DialogUnits(font()).Size(kDialogWidth, kDialogHeight));

    CreateControls();

    eraseTimer_ = new QTimer(this);
    programTimer_ = new QTimer(this);
    eraseTimer_->setTimerType(Qt::PreciseTimer);
    programTimer_->setTimerType(Qt::PreciseTimer);
    connect(eraseTimer_, &QTimer::timeout, this, [this] { OnTimer(EraseTimer); });
    connect(programTimer_, &QTimer::timeout, this, [this] { OnTimer(ProgramTimer); });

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
    for (const char* rate : kBaudRates) {
        baudList_->addItem(QString::fromUtf8(rate));
    }
}

void MainDialog::InitialiseDialog() {
    jobState_.mainDialog = this;

    platform::PortDiscovery discovery;
    DiscoverPorts(&discovery);
    dialogs::FillPortList(*portList_, *logList_, discovery);

    jobState_.percentText.Set("0%");
    figures_ = platform::ProgressFigures{};
    figures_.remainingText = "00:00";
    figures_.elapsedText = "00:00";
    figures_.speedText = "0 Blocks/Sec";
    totalBlocksText_ = "0";
    jobState_.writtenBlocksText.Set("0");

    jobState_.progressPhase = ProgressPhase::Idle;
    jobState_.jobKind = JobKind::UpdateMcu;

    baudList_->setCurrentIndex(kMcuBaudIndex);
    CopyToControls();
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

// ---- Data exchange -------------------------------------------------------------------

void MainDialog::CopyToControls() {
    auto setEdit = [this](int id, const std::string& text) {
        dialogs::SetEditText(Control(id), FromStd(text));
    };
    setEdit(ctl::TotalBlocks, totalBlocksText_);
    setEdit(ctl::Elapsed, figures_.elapsedText);
    setEdit(ctl::Remaining, figures_.remainingText);
    setEdit(ctl::Speed, figures_.speedText);
    if (auto* percent = qobject_cast<QLabel*>(Control(ctl::Percent))) {
        percent->setText(FromStd(jobState_.percentText.Get()));
    }
    setEdit(ctl::WrittenBlocks, jobState_.writtenBlocksText.Get());
}

void MainDialog::ReadControls() {
    auto edit = [this](int id) {
        auto* line = qobject_cast<QLineEdit*>(Control(id));
        return line != nullptr ? line->text().toStdString() : std::string();
    };
    totalBlocksText_ = edit(ctl::TotalBlocks);
    figures_.elapsedText = edit(ctl::Elapsed);
    figures_.remainingText = edit(ctl::Remaining);
    figures_.speedText = edit(ctl::Speed);
    if (auto* percent = qobject_cast<QLabel*>(Control(ctl::Percent))) {
        jobState_.percentText.Set(percent->text().left(kPercentTextLimit).toStdString());
    }
    jobState_.writtenBlocksText.Set(edit(ctl::WrittenBlocks));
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
    ReadControls();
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
    eraseTimer_->stop();
    programTimer_->stop();
    if (jobThread) {
        handOver_.WaitForJob();
    }
    // A job that was only starting may have opened it meanwhile.
    if (link_.serialPort.IsOpen()) {
        link_.serialPort.Close();
    }
}

// ---- DialogOps -----------------------------------------------------------------------

void MainDialog::LogLine(const std::string& text) {
    handOver_.Show([this, text] { logList_->insertItem(0, FromStd(text)); });
}

void MainDialog::EnableJobButtons(bool enable) {
    RunOnUiThread([this, enable] {
        const int ids[] = {ctl::UpdateDsp, ctl::UpdateMcu, ctl::ReadVersion};
        if (!enable) {
            // A disabled button with the focus would hand it on to the next in tab order,
            // which is "Exit": an Enter meant for the greyed button would end the program.
            // The log takes the focus for the job, and gives it back afterwards.
            QWidget* focused = focusWidget();
            if (std::find_if(std::begin(ids), std::end(ids),
                             [&](int id) { return Control(id) == focused; }) != std::end(ids)) {
                focusBeforeJob_ = focused;
                logList_->setFocus();
            }
        }
        for (int id : ids) {
            Control(id)->setEnabled(enable);
        }
        if (enable && focusBeforeJob_ != nullptr) {
            if (focusWidget() == logList_ || focusWidget() == nullptr) {
                focusBeforeJob_->setFocus();
            }
            focusBeforeJob_ = nullptr;
        }
        jobButtonsBack_ = enable;
    });
}

void MainDialog::StartTimer(int id, uint32_t periodMs) {
    handOver_.Show([this, id, periodMs] { StartTimerNow(id, periodMs); });
}

void MainDialog::StopTimer(int id) {
    handOver_.Show([this, id] { StopTimerNow(id); });
}

void MainDialog::StartTimerNow(int id, uint32_t periodMs) {
    if (id == EraseTimer) {
        eraseTimer_->start(TimerInterval(periodMs));
    } else if (id == ProgramTimer) {
        // The speed of the last run says nothing about this one.
        figures_.speed = 0;
        figures_.remainingSeconds = 0;
        programTimer_->start(TimerInterval(periodMs));
    }
}

void MainDialog::StopTimerNow(int id) {
    if (id == EraseTimer) {
        eraseTimer_->stop();
    } else if (id == ProgramTimer) {
        // The end of a run is sounded by a tick after it; should the tick have been held up
        // past the stop, the end is handled here, so it is never lost.
        const ProgressPhase phase = jobState_.progressPhase;
        if (programTimer_->isActive() &&
            (phase == ProgressPhase::Finished || phase == ProgressPhase::Failed)) {
            OnTimer(ProgramTimer);
        }
        programTimer_->stop();
    }
}

bool MainDialog::TimerActive(int id) const {
    if (id == EraseTimer) {
        return eraseTimer_->isActive();
    }
    if (id == ProgramTimer) {
        return programTimer_->isActive();
    }
    return false;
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
    handOver_.Show([this, text] { totalBlocksText_ = text; });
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
        uint8_t percent = jobState_.erasePercent;
        if (percent < 100) {
            ++percent;
            jobState_.erasePercent = percent;
        }
        progressBar_->setValue(
            std::clamp<int>(percent, progressBar_->minimum(), progressBar_->maximum()));
        jobState_.percentText.Set(std::to_string(percent) + "%");
        CopyToControls();
    } else if (id == ProgramTimer) {
        if (jobState_.progressPhase == ProgressPhase::Programming) {
            const uint32_t elapsedMs = platform::TickMs() - jobState_.programStartMs;
            platform::AdvanceProgressFigures(figures_, elapsedMs, jobState_.writtenBlocks,
                                             jobState_.totalBlocks);
        }
        // The job may move on meanwhile; only the phase seen here goes back to Idle.
        ProgressPhase finished = ProgressPhase::Finished;
        ProgressPhase failed = ProgressPhase::Failed;
        if (jobState_.progressPhase.compare_exchange_strong(finished, ProgressPhase::Idle)) {
            platform::PlaySoundAsync(kEndSound);
        } else {
            jobState_.progressPhase.compare_exchange_strong(failed, ProgressPhase::Idle);
        }
        CopyToControls();
    }
}

// ---- Message boxes, keys, menus ------------------------------------------------------

void MainDialog::SetMessageBoxHandler(MessageBoxHandler handler) {
    messageBoxHandler_ = std::move(handler);
}

bool MainDialog::ShowMessageBox(const MessageBoxRequest& request) {
    if (messageBoxHandler_) {
        return messageBoxHandler_(request);
    }
    if (request.yesNo) {
        QMessageBox box(QMessageBox::NoIcon, FromStd(request.caption), FromStd(request.text),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setDefaultButton(QMessageBox::Yes);
        return box.exec() == QMessageBox::Yes;
    }
    QMessageBox box(QMessageBox::Warning, FromStd(request.caption), FromStd(request.text),
                    QMessageBox::Ok, this);
    box.exec();
    return true;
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
    QMenu* menu = CreateContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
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
