#include "upgrader/app/UpgraderDlg.h"

#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QShortcut>
#include <memory>

#include "dialogs/PortListShow.h"
#include "platform/Diagnostics.h"
#include "platform/ProgramPath.h"
#include "platform/ShutdownRequest.h"
#include "upgrader/app/UpgraderLook.h"
#include "upgrader/app/UpgraderTemplate.h"
#include "upgrader/bootloader/McuProtocol.h"
#include "upgrader/commands/UpdateMcu.h"
#include "upgrader/commands/UpgradeMainUnit.h"
#include "upgrader/serial/Connect.h"

namespace upgrader {
namespace {

// The frame's part of the look: caption, size, font, icon, message box icons, the about
// item and box.
dialogs::JobDialogLook Look() {
    return {kCaption,
            kDialogWidth,
            kDialogHeight,
            DialogFont(),
            AppIcon(),
            QMessageBox::Question,
            QMessageBox::NoIcon,
            kAboutItem,
            {QString::fromUtf8(kAboutCaption), QString::fromUtf8(kAboutVersionLine), QString(),
             QString::fromUtf8(kAboutOkText)},
            dialogs::ToAboutLayout(kAboutTemplate)};
}

}  // namespace

UpgraderDialog::UpgraderDialog(QWidget* parent)
    : dialogs::JobDialog(parent, state_, Look()), upgrader_{state_, *this, serialPort_} {
    setObjectName(QStringLiteral("upgraderDialog"));
    CreateControls();

    // Command 1025 has no control: it is in the context menu and under Ctrl+Shift+M.
    auto* mcu = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M), this);
    mcu->setObjectName(QStringLiteral("updateMcuShortcut"));
    connect(mcu, &QShortcut::activated, this, [this] { OnCommand(ctl::UpdateMcu); });

    InitialiseDialog();
}

UpgraderDialog::~UpgraderDialog() {
    Shutdown();
}

void UpgraderDialog::CreateControls() {
    dialogs::JobDialog::CreateControls(
        DialogTemplate(),
        {ctl::LogList, ctl::Progress, ctl::Percent, ctl::TotalBlocks, ctl::WrittenBlocks,
         ctl::Elapsed, ctl::Remaining, ctl::Speed},
        [this](int id) { OnCommand(id); });
    portList_ = qobject_cast<QComboBox*>(Control(ctl::PortList));
    for (const TemplateControl& control : TemplateControls()) {
        if (control.kind == ControlKind::Picture) {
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
    dialogs::ShowDiscoveredPorts(discovery, *portList_, *LogList());

    panel_.Reset();
    state_.progressPhase = ProgressPhase::Idle;
    panel_.CopyToControls();
    // The first control in tab order has the focus.
    Button(ctl::Exit)->setFocus();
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
    StartCommand([this] { upgrader::OnUpgradeMainUnit(upgrader_, jobThread_); });
}

void UpgraderDialog::OnUpdateMcu() {
    StartCommand([this] { upgrader::OnUpdateMcu(upgrader_, jobThread_); });
}

bool UpgraderDialog::JobRunning() const {
    return handOver_.JobRunning() || jobThread_.Running();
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
        if (jobThread_.Running()) {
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
    panel_.ReadControls();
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
    const bool threads = handOver_.HasJobThread() || jobThread_.Running();
    if (threads) {
        // Every wait and sleep returns at once from here on, and every call on the dialog
        // returns without touching it; the handler and the job run to their ends quickly.
        platform::RequestShutdown();
    }
    // A box still open: a question that a handler waits for, the about box.
    CloseFrame();
    // Closing the port wakes a read in progress and ends a write that the device does not
    // take.
    serialPort_.Close();
    if (threads) {
        handOver_.WaitForJob();
        jobThread_.Join();
    }
    // A handler that was only connecting may have opened it meanwhile.
    serialPort_.Close();
}

// ---- DialogOps -----------------------------------------------------------------------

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
    if (!enable) {
        focus_.Leave({upgrade}, *LogList());
    }
    upgrade->setEnabled(enable);
    if (enable) {
        focus_.Return(*LogList());
    }
}

void UpgraderDialog::RefreshTexts() {
    handOver_.Show([this] { panel_.CopyToControls(); });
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

void UpgraderDialog::OnRunEnded(ProgressPhase) {
    // The phase says that the run has ended; the outcome, set before it, says how.
    // Unconfirmed, the run still did what the dialog promised: its warning line says the
    // rest.
    const bool success = outcome::Completed(state_.outcome.Get().kind);
    if (success) {
        PlayEndSound();
    }
    panel_.CopyToControls();
    ShowMessageBox({success ? kUpdateSuccess : kUpdateFailed, ProgramName(), false});
}

// ---- Keys and menu -------------------------------------------------------------------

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

void UpgraderDialog::AddContextMenuItems(QMenu& menu) {
    QAction* mcu = menu.addAction(QString::fromUtf8(kUpdateMcuItem));
    mcu->setObjectName(QStringLiteral("updateMcuAction"));
    mcu->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
    connect(mcu, &QAction::triggered, this, [this] { OnCommand(ctl::UpdateMcu); });
}

}  // namespace upgrader
