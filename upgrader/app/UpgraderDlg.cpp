#include "upgrader/app/UpgraderDlg.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>

#include "dialogs/AboutDialog.h"
#include "dialogs/DialogUnits.h"
#include "dialogs/PortChoice.h"
#include "platform/Clock.h"
#include "platform/System.h"
#include "upgrader/app/UpgraderLook.h"
#include "upgrader/bootloader/McuProtocol.h"
#include "upgrader/bootloader/ProgramMcu.h"
#include "upgrader/bootloader/UpgradeJob.h"
#include "upgrader/serial/Connect.h"

namespace upgrader {
namespace {

// Texts the user sees.
const char* const kCaption = "Tavrix Vexa Main Unit Upgrader";
const char* const kAboutItem = "About...";
const char* const kUpdateMcuItem = "Update MCU...";
const char* const kAboutCaption = "About";
const char* const kAboutVersionLine = "Tavrix Vexa Main Unit Upgrader 1.0";
const char* const kAboutOkText = "OK";
const char* const kUpdateSuccess = "Update success";
const char* const kUpdateFailed = "Update failed, please retry";
const char* const kEndSound = "C:\\WINDOWS\\Media\\tada.wav";
const char* const kDefaultProgramName = "vexa-upgrader";

constexpr int kDialogWidth = 403;
constexpr int kDialogHeight = 211;
constexpr int kPercentTextLimit = 5;

using K = ControlKind;

// The dialog template, in its order (which is also the tab order of the controls that
// take the focus: Exit, the log, the port list, the edits, the upgrade button).
std::vector<TemplateControl> DialogTemplate() {
    return {
        {ctl::None, K::GroupBox, "Settings", 8, 5, 131, 71, true, true, nullptr},
        {ctl::None, K::GroupBox, "Upgrade Information", 146, 5, 250, 200, true, true, nullptr},
        {ctl::Exit, K::PushButton, "Exit", 8, 116, 131, 30, true, true, nullptr},
        {ctl::LogList, K::ListBox, "", 155, 79, 233, 118, true, true, nullptr},
        {ctl::None, K::StaticText, "Serial:", 17, 18, 29, 8, true, true, nullptr},
        {ctl::PortList, K::ComboBox, "", 61, 16, 69, 61, true, true, nullptr},
        {ctl::None, K::StaticText, "Total Blocks:", 158, 18, 53, 8, true, true, nullptr},
        {ctl::TotalBlocks, K::Edit, "", 209, 16, 58, 13, true, true, nullptr},
        {ctl::None, K::StaticText, "Written Blocks:", 270, 18, 54, 8, true, true, nullptr},
        {ctl::WrittenBlocks, K::Edit, "", 329, 16, 58, 12, true, true, nullptr},
        {ctl::None, K::StaticText, "Elapsed Time:", 158, 34, 49, 8, true, true, nullptr},
        {ctl::Elapsed, K::Edit, "", 209, 32, 58, 13, true, true, nullptr},
        {ctl::None, K::StaticText, "Remaining Time:", 270, 34, 57, 8, true, true, nullptr},
        {ctl::Remaining, K::Edit, "", 329, 32, 58, 12, true, true, nullptr},
        {ctl::None, K::StaticText, "Speed:", 158, 50, 25, 8, true, true, nullptr},
        {ctl::Speed, K::Edit, "", 209, 48, 58, 12, true, true, nullptr},
        {ctl::Percent, K::StaticText, "", 363, 50, 24, 8, true, true, nullptr},
        {ctl::Progress, K::ProgressBar, "", 155, 64, 233, 11, true, true, nullptr},
        {ctl::None, K::Picture, "LOGO", 8, 159, 129, 44, true, true, nullptr},
        {ctl::UpgradeMainUnit, K::PushButton, "Upgrade Main Unit (U1)", 8, 80, 131, 30, true, true,
         nullptr},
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

UpgraderDialog::UpgraderDialog(QWidget* parent)
    : QDialog(parent), upgrader_{state_, *this, serialPort_}, handOver_(*this) {
    setObjectName(QStringLiteral("upgraderDialog"));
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
    // item lives in the context menu and under F1. Command 1025 has no control: it is in
    // the same menu and under Ctrl+Shift+M.
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, &UpgraderDialog::ShowAboutBox);
    auto* mcu = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M), this);
    mcu->setObjectName(QStringLiteral("updateMcuShortcut"));
    connect(mcu, &QShortcut::activated, this, [this] { OnCommand(ctl::UpdateMcu); });

    InitialiseDialog();
}

UpgraderDialog::~UpgraderDialog() {
    Shutdown();
}

void UpgraderDialog::CreateControls() {
    controls_ = DialogTemplate();
    controlsById_ =
        dialogs::CreateTemplateControls(*this, controls_, [this](int id) { OnCommand(id); });
    portList_ = qobject_cast<QComboBox*>(Control(ctl::PortList));
    logList_ = qobject_cast<QListWidget*>(Control(ctl::LogList));
    progressBar_ = qobject_cast<QProgressBar*>(Control(ctl::Progress));
    progress_.SetBar(progressBar_);
    for (const TemplateControl& control : controls_) {
        if (control.kind == K::Picture) {
            logo_ = qobject_cast<QLabel*>(control.widget);
        }
    }
    if (logo_ != nullptr) {
        logo_->setObjectName(QStringLiteral("logo"));
        const QPixmap picture = QPixmap::fromImage(LogoImage());
        logo_->setPixmap(picture);
        // A bitmap picture control takes the size of its bitmap, border included, and
        // keeps only its place from the template.
        const int border = logo_->frameWidth();
        logo_->resize(picture.size() + QSize(2 * border, 2 * border));
    }
}

void UpgraderDialog::InitialiseDialog() {
    platform::PortDiscovery discovery;
    DiscoverPorts(&discovery);
    dialogs::FillPortList(*portList_, *logList_, discovery);

    state_.percentText.Set("0%");
    figures_ = platform::ProgressFigures{};
    figures_.remainingText = "00:00";
    figures_.elapsedText = "00:00";
    figures_.speedText = "0 Blocks/Sec";
    totalBlocksText_ = "0";
    state_.writtenBlocksText.Set("0");
    state_.progressPhase = ProgressPhase::Idle;
    CopyToControls();
    // The first control in tab order has the focus.
    Button(ctl::Exit)->setFocus();
}

QWidget* UpgraderDialog::Control(int id) const {
    const auto found = controlsById_.find(id);
    return found != controlsById_.end() ? found->second : nullptr;
}

QPushButton* UpgraderDialog::Button(int id) const {
    return qobject_cast<QPushButton*>(Control(id));
}

std::string UpgraderDialog::ProgramName() {
    std::string path = platform::ProgramPath();
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos) {
        path.erase(0, slash + 1);
    }
    const auto dot = path.find_last_of('.');
    if (dot != std::string::npos && dot > 0) {
        path.erase(dot);
    }
    return path.empty() ? kDefaultProgramName : path;
}

// ---- Data exchange -------------------------------------------------------------------

void UpgraderDialog::CopyToControls() {
    dialogs::SetEditText(Control(ctl::TotalBlocks), FromStd(totalBlocksText_));
    dialogs::SetEditText(Control(ctl::Elapsed), FromStd(figures_.elapsedText));
    dialogs::SetEditText(Control(ctl::Remaining), FromStd(figures_.remainingText));
    dialogs::SetEditText(Control(ctl::Speed), FromStd(figures_.speedText));
    if (auto* percent = qobject_cast<QLabel*>(Control(ctl::Percent))) {
        percent->setText(FromStd(state_.percentText.Get()));
    }
    dialogs::SetEditText(Control(ctl::WrittenBlocks), FromStd(state_.writtenBlocksText.Get()));
}

void UpgraderDialog::ReadControls() {
    auto edit = [this](int id) {
        auto* line = qobject_cast<QLineEdit*>(Control(id));
        return line != nullptr ? line->text().toStdString() : std::string();
    };
    totalBlocksText_ = edit(ctl::TotalBlocks);
    figures_.elapsedText = edit(ctl::Elapsed);
    figures_.remainingText = edit(ctl::Remaining);
    figures_.speedText = edit(ctl::Speed);
    if (auto* percent = qobject_cast<QLabel*>(Control(ctl::Percent))) {
        state_.percentText.Set(percent->text().left(kPercentTextLimit).toStdString());
    }
    state_.writtenBlocksText.Set(edit(ctl::WrittenBlocks));
}

// ---- Commands ------------------------------------------------------------------------

void UpgraderDialog::OnCommand(int id) {
    switch (id) {
        case ctl::Ok:
            OnOk();
            break;
        case ctl::Exit:
            OnExit();
            break;
        case ctl::UpgradeMainUnit:
            OnUpgradeMainUnit();
            break;
        case ctl::UpdateMcu:
            OnUpdateMcu();
            break;
        default:
            break;
    }
}

void UpgraderDialog::OnUpgradeMainUnit() {
    StartCommand([this] { upgrader::OnUpgradeMainUnit(upgrader_, jobRunner_); });
}

void UpgraderDialog::OnUpdateMcu() {
    StartCommand([this] { upgrader::OnUpdateMcu(upgrader_, jobRunner_); });
}

bool UpgraderDialog::JobRunning() const {
    return handOver_.JobRunning() || jobRunner_.Running();
}

void UpgraderDialog::StartCommand(std::function<void()> handler) {
    // One command at a time, whichever way it is sent: a second job would take the port
    // from the first and garble both.
    if (Closing()) {
        return;
    }
    if (JobRunning()) {
        // A command sent again while its question is open or the unit is being connected
        // needs no word; a job that is programming says why nothing happens.
        if (jobRunner_.Running()) {
            LogLine(protocol::kJobRunning);
        }
        return;
    }
    // The handler asks its question, connects (which may listen for seconds) and counts
    // the image before its job starts; on a thread of its own the dialog stays live, and
    // Exit can stop it at any of those steps.
    std::string error;
    if (!handOver_.StartJob(std::move(handler), error)) {
        platform::DebugOutput("vexa-upgrader: cannot start the command's thread: " + error);
    }
}

void UpgraderDialog::OnOk() {
    // A stray Enter must not cut a flash short.
    if (JobRunning()) {
        return;
    }
    ReadControls();
    Shutdown();
    QDialog::done(QDialog::Accepted);
}

void UpgraderDialog::OnExit() {
    Shutdown();
    QDialog::done(QDialog::Rejected);
}

void UpgraderDialog::reject() {
    OnExit();
}

void UpgraderDialog::Shutdown() {
    if (shutDown_) {
        return;
    }
    shutDown_ = true;
    const bool threads = handOver_.HasJobThread() || jobRunner_.Running();
    if (threads) {
        // Every wait and sleep returns at once from here on, and every call on the dialog
        // returns without touching it; the handler and the job run to their ends quickly.
        platform::RequestShutdown();
    }
    handOver_.Close();
    eraseTimer_->stop();
    programTimer_->stop();
    // Closing the port wakes a read in progress and ends a write that the device does not
    // take.
    serialPort_.Close();
    if (threads) {
        handOver_.WaitForJob();
        jobRunner_.Join();
    }
    // A handler that was only connecting may have opened it meanwhile.
    serialPort_.Close();
}

// ---- DialogOps -----------------------------------------------------------------------

void UpgraderDialog::LogLine(const std::string& text) {
    handOver_.Show([this, text] { logList_->insertItem(0, FromStd(text)); });
}

void UpgraderDialog::MessageBox(const std::string& text, const std::string& caption) {
    handOver_.Call([this, text, caption] {
        ShowMessageBox({text, caption.empty() ? ProgramName() : caption, false});
    });
}

bool UpgraderDialog::AskYesNo(const std::string& text, const std::string& caption) {
    auto yes = std::make_shared<bool>(false);
    handOver_.Call([this, text, caption, yes] {
        *yes = ShowMessageBox({text, caption.empty() ? ProgramName() : caption, true});
    });
    return *yes;
}

void UpgraderDialog::EnableUpgradeButton(bool enable) {
    handOver_.Show([this, enable] { EnableUpgradeButtonNow(enable); });
}

void UpgraderDialog::EnableUpgradeButtonNow(bool enable) {
    QPushButton* upgrade = Button(ctl::UpgradeMainUnit);
    if (!enable && focusWidget() == upgrade) {
        // A disabled button with the focus would hand it on to the next in tab order,
        // which is "Exit": a key meant for the greyed button would end the program. The
        // log takes the focus for the job, and gives it back afterwards.
        focusBeforeJob_ = upgrade;
        logList_->setFocus();
    }
    upgrade->setEnabled(enable);
    if (enable && focusBeforeJob_ != nullptr) {
        if (focusWidget() == logList_ || focusWidget() == nullptr) {
            focusBeforeJob_->setFocus();
        }
        focusBeforeJob_ = nullptr;
    }
}

void UpgraderDialog::StartTimer(int id, uint32_t periodMs) {
    handOver_.Show([this, id, periodMs] { StartTimerNow(id, periodMs); });
}

void UpgraderDialog::StopTimer(int id) {
    handOver_.Show([this, id] { StopTimerNow(id); });
}

void UpgraderDialog::StartTimerNow(int id, uint32_t periodMs) {
    if (id == EraseTimer) {
        eraseTimer_->start(TimerInterval(periodMs));
    } else if (id == ProgramTimer) {
        // The speed of the last run says nothing about this one.
        figures_.speed = 0;
        figures_.remainingSeconds = 0;
        programTimer_->start(TimerInterval(periodMs));
    }
}

void UpgraderDialog::StopTimerNow(int id) {
    if (id == EraseTimer) {
        eraseTimer_->stop();
    } else if (id == ProgramTimer) {
        // The end of a run is shown by a tick after it; should the tick have been held up
        // past the stop, the end is shown here, so it is never lost.
        const ProgressPhase phase = state_.progressPhase;
        if (programTimer_->isActive() &&
            (phase == ProgressPhase::Finished || phase == ProgressPhase::Failed)) {
            OnTimer(ProgramTimer);
        }
        programTimer_->stop();
    }
}

bool UpgraderDialog::TimerActive(int id) const {
    if (id == EraseTimer) {
        return eraseTimer_->isActive();
    }
    if (id == ProgramTimer) {
        return programTimer_->isActive();
    }
    return false;
}

void UpgraderDialog::SetProgressRange(int lower, int upper) {
    progress_.SetRange(lower, upper);
}

void UpgraderDialog::SetProgressPos(int pos) {
    progress_.SetPos(pos);
}

void UpgraderDialog::SetTotalBlocksText(const std::string& text) {
    handOver_.Show([this, text] { totalBlocksText_ = text; });
}

void UpgraderDialog::RefreshTexts() {
    handOver_.Show([this] { CopyToControls(); });
}

std::string UpgraderDialog::SelectedPort() {
    auto name = std::make_shared<std::string>();
    handOver_.Call([this, name] {
        if (portList_->currentIndex() >= 0) {
            *name = portList_->currentText().toStdString();
        }
    });
    return *name;
}

// ---- Timer ---------------------------------------------------------------------------

void UpgraderDialog::OnTimer(int id) {
    if (id == EraseTimer) {
        uint8_t percent = state_.erasePercent;
        if (percent < 100) {
            ++percent;
            state_.erasePercent = percent;
        }
        progressBar_->setValue(
            std::clamp<int>(percent, progressBar_->minimum(), progressBar_->maximum()));
        state_.percentText.Set(std::to_string(percent) + "%");
        CopyToControls();
    } else if (id == ProgramTimer) {
        if (state_.progressPhase == ProgressPhase::Programming) {
            const uint32_t elapsedMs = platform::TickMs() - state_.programStartMs;
            platform::AdvanceProgressFigures(figures_, elapsedMs, state_.writtenBlocks,
                                             state_.totalBlocks);
        }
        // The job may move on meanwhile; only the phase seen here goes back to Idle, and
        // before the box opens, so the ticks that come while it is open show nothing more.
        ProgressPhase finished = ProgressPhase::Finished;
        ProgressPhase failed = ProgressPhase::Failed;
        if (state_.progressPhase.compare_exchange_strong(finished, ProgressPhase::Idle)) {
            platform::PlaySoundAsync(kEndSound);
            CopyToControls();
            ShowMessageBox({kUpdateSuccess, ProgramName(), false});
        } else if (state_.progressPhase.compare_exchange_strong(failed, ProgressPhase::Idle)) {
            CopyToControls();
            ShowMessageBox({kUpdateFailed, ProgramName(), false});
        }
        CopyToControls();
    }
}

// ---- Message boxes, keys, menus ------------------------------------------------------

void UpgraderDialog::SetMessageBoxHandler(MessageBoxHandler handler) {
    messageBoxHandler_ = std::move(handler);
}

bool UpgraderDialog::ShowMessageBox(const MessageBoxRequest& request) {
    if (messageBoxHandler_) {
        return messageBoxHandler_(request);
    }
    if (request.yesNo) {
        QMessageBox box(QMessageBox::Question, FromStd(request.caption), FromStd(request.text),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setDefaultButton(QMessageBox::Yes);
        return box.exec() == QMessageBox::Yes;
    }
    QMessageBox box(QMessageBox::NoIcon, FromStd(request.caption), FromStd(request.text),
                    QMessageBox::Ok, this);
    box.exec();
    return true;
}

void UpgraderDialog::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        switch (event->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter: {
                event->accept();
                // While a job runs Enter does nothing, whatever has the focus.
                if (JobRunning()) {
                    return;
                }
                // A push button with the focus takes Enter for itself; anywhere else Enter
                // is the OK command.
                auto* focused = qobject_cast<QPushButton*>(focusWidget());
                if (focused != nullptr) {
                    if (focused->isEnabled() && focused->isVisible()) {
                        focused->click();
                    }
                    return;
                }
                OnCommand(ctl::Ok);
                return;
            }
            case Qt::Key_Escape:
                event->accept();
                // Escape is the close box's key; like Enter, a stray press must not cut a
                // flash short. Exit and the close box themselves still stop the job.
                if (!JobRunning()) {
                    OnExit();
                }
                return;
            default:
                break;
        }
    }
    QDialog::keyPressEvent(event);
}

QMenu* UpgraderDialog::CreateContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    QAction* about = menu->addAction(QString::fromUtf8(kAboutItem));
    about->setObjectName(QStringLiteral("aboutAction"));
    connect(about, &QAction::triggered, this, &UpgraderDialog::ShowAboutBox);
    QAction* mcu = menu->addAction(QString::fromUtf8(kUpdateMcuItem));
    mcu->setObjectName(QStringLiteral("updateMcuAction"));
    mcu->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
    connect(mcu, &QAction::triggered, this, [this] { OnCommand(ctl::UpdateMcu); });
    return menu;
}

void UpgraderDialog::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = CreateContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void UpgraderDialog::ShowAboutBox() {
    const dialogs::AboutTexts texts{QString::fromUtf8(kAboutCaption),
                                    QString::fromUtf8(kAboutVersionLine), QString(),
                                    QString::fromUtf8(kAboutOkText)};
    const dialogs::AboutLayout layout{253,          46, 11, 13, QRect(40, 10, 151, 8),
                                      QRect(),      QRect(195, 7, 50, 14)};
    dialogs::AboutDialog about(texts, layout, DialogFont(), AppIcon(), this);
    about.exec();
}

}  // namespace upgrader
