/*
 * Joins a running job to the dialog that shows it. Calls that display something go through
 * handOver_, directly or by way of progress_, and reach the panel and the log from there. In the
 * other direction, the program timer's ticks read the run's phase and tell the derived dialog once
 * when a run has ended. CreateControls has to come before anything is displayed, since it sets the
 * widget pointers that the rest uses.
 */
#include "dialogs/JobDialog.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>

#include "platform/Sound.h"

namespace dialogs {
namespace {

const char* const kEndSound = "C:\\WINDOWS\\Media\\tada.wav";

}  // namespace

JobDialog::JobDialog(QWidget* parent, runs::RunState& run, JobDialogLook look)
    : QDialog(parent),
      run_(run),
      handOver_(*this),
      panel_(*this, run, [this](int id) { OnTimer(id); }),
      boxes_(*this, look.questionIcon, look.noticeIcon),
      look_(std::move(look)) {
    // The constructor's look has been moved from by now, so the body reads look_ instead.
    SetUpFixedDialog(*this, look_.caption, look_.icon, look_.font, look_.width, look_.height);
    // Linux window managers give a program no system menu of its own to extend; the about
    // item lives in the context menu and under F1.
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, &JobDialog::ShowAboutBox);
}

JobDialog::~JobDialog() = default;

void JobDialog::CreateControls(std::vector<TemplateControl> controls, const FrameControlIds& ids,
                               std::function<void(int)> onCommand) {
    controls_ = std::move(controls);
    // Fills the map that Control() searches, so it must come before the lookups below.
    controlsById_ = CreateTemplateControls(*this, controls_, std::move(onCommand));
    // The cast gives null when the id is absent or belongs to another kind of control.
    logList_ = qobject_cast<QListWidget*>(Control(ids.logList));
    progressBar_ = qobject_cast<QProgressBar*>(Control(ids.progress));
    progress_.SetBar(progressBar_);
    panel_.SetControls({Control(ids.totalBlocks), Control(ids.writtenBlocks), Control(ids.elapsed),
                        Control(ids.remaining), Control(ids.speed),
                        qobject_cast<QLabel*>(Control(ids.percent)), progressBar_});
}

// Null for an id that the template does not have.
QWidget* JobDialog::Control(int id) const {
    const auto found = controlsById_.find(id);
    return found != controlsById_.end() ? found->second : nullptr;
}

QPushButton* JobDialog::Button(int id) const {
    return qobject_cast<QPushButton*>(Control(id));
}

void JobDialog::CloseFrame() {
    // The hand-over closes first, so that a job thread is no longer held up by the UI while the
    // timers and boxes are dealt with.
    handOver_.Close();
    panel_.StopTimers();
    // A box still open: a question that a job or handler waits for, the about box.
    RejectOpenBoxes(*this);
}

// ---- The run's display ---------------------------------------------------------------

void JobDialog::LogLine(const std::string& text, outcome::Severity) {
    // The newest line goes on top. The text is captured by value, so the closure does not lean on
    // the caller's string; the severity is not used here.
    handOver_.Show([this, text] { logList_->insertItem(0, QString::fromStdString(text)); });
}

void JobDialog::StartTimer(int id, uint32_t periodMs) {
    handOver_.Show([this, id, periodMs] { panel_.StartTimer(id, periodMs); });
}

void JobDialog::StopTimer(int id) {
    handOver_.Show([this, id] { panel_.StopTimer(id); });
}

bool JobDialog::TimerActive(int id) const {
    return panel_.TimerActive(id);
}

void JobDialog::SetProgressRange(int lower, int upper) {
    progress_.SetRange(lower, upper);
}

void JobDialog::SetProgressPos(int pos) {
    progress_.SetPos(pos);
}

void JobDialog::SetTotalBlocksText(const std::string& text) {
    handOver_.Show([this, text] { panel_.SetTotalBlocksText(text); });
}

// ---- Timer ---------------------------------------------------------------------------

void JobDialog::OnTimer(int id) {
    if (id == runs::EraseTimer) {
        panel_.EraseTick();
    } else if (id == runs::ProgramTimer) {
        panel_.AdvanceFigures();
        // The job may move on meanwhile; only the phase seen here goes back to Idle, and
        // before the end is shown, so the ticks that come meanwhile show nothing more.
        for (const runs::ProgressPhase ended :
             {runs::ProgressPhase::Finished, runs::ProgressPhase::Failed}) {
            // A failed exchange overwrites seen with the actual phase, hence a fresh copy for each
            // try. With the phase at Failed, the first pass changes nothing, and the second sets
            // Idle and reports Failed.
            runs::ProgressPhase seen = ended;
            if (run_.progressPhase.compare_exchange_strong(seen, runs::ProgressPhase::Idle)) {
                OnRunEnded(ended);
                break;
            }
        }
        // Comes after OnRunEnded, so whatever that changes in the panel's figures is copied in the
        // same tick.
        panel_.CopyToControls();
    }
}

void JobDialog::PlayEndSound() {
    platform::PlaySoundAsync(kEndSound);
}

// ---- Menu and about box --------------------------------------------------------------

QMenu* JobDialog::CreateContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    QAction* about = menu->addAction(QString::fromUtf8(look_.aboutItem));
    about->setObjectName(QStringLiteral("aboutAction"));
    connect(about, &QAction::triggered, this, &JobDialog::ShowAboutBox);
    AddContextMenuItems(*menu);
    return menu;
}

void JobDialog::contextMenuEvent(QContextMenuEvent* event) {
    // The menu is made anew for each event and deletes itself on closing.
    PopUpContextMenu(CreateContextMenu(this), event);
}

void JobDialog::ShowAboutBox() {
    // Being a child of this dialog, the box is found by RejectOpenBoxes, which lets exec() return
    // when the frame closes.
    AboutDialog about(look_.aboutTexts, look_.aboutLayout, look_.font, look_.icon, this);
    about.exec();
}

}  // namespace dialogs
