/*
 * Runs the station's window over a LaneBoard: it asks for consent, begins the board, shows a tile
 * for each lane and stops the board on closing. The board reports from its own threads through
 * Events, which posts to the UI thread; there Refresh or RefreshLane reads the lane's present
 * state from the board and Show passes it to the tile. shown_ holds the last view of each lane,
 * and the summary, the timer and the exit status are worked out from it. Begin must succeed before
 * anything is shown, since most methods return at once while begun_ is false; stopped_ later bars
 * new starts.
 */
#include "dialogs/lanes/StationWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "dialogs/AboutDialog.h"
#include "dialogs/DialogUnits.h"
#include "dialogs/JobFrame.h"
#include "dialogs/lanes/LaneLogDialog.h"
#include "dialogs/lanes/LaneTile.h"
#include "dialogs/lanes/StationLook.h"
#include "platform/Sound.h"

#ifndef KESTRUNE_VERSION
#define KESTRUNE_VERSION "0"
#endif

namespace dialogs::lanes {
namespace {

// Texts the operator sees.
const char* const kCaption = "kestrune-station";
const char* const kEndSound = "C:\\WINDOWS\\Media\\tada.wav";
const char* const kHint =
    "Click a tile for its lane's log. Closing the window stops every lane; every finished "
    "board's record stays on the disk.";

// Ten times a second at the most, and only while a lane runs.
constexpr int kRefreshMs = 100;
// The same count as the tile has room for; the tile would cut a longer tail down again.
constexpr std::size_t kTailLines = 2;

QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

QString FileName(const std::string& path) {
    return FromStd(std::filesystem::path(path).filename().string());
}

// Columns of tiles: a row of up to four, then rows of four, then of six.
int ColumnsFor(std::size_t lanes) {
    // With no lanes the answer is still one column, because PlaceTiles divides by it.
    if (lanes <= 4) return static_cast<int>(std::max<std::size_t>(lanes, 1));
    // Five or six lanes make two rows of three at most, seven to twelve take rows of four.
    if (lanes <= 6) return 3;
    if (lanes <= 12) return 4;
    return 6;
}

}  // namespace

// What the board tells, from its threads: handed to the UI thread, never waited for.
// Each call only says which lane to look at again; what the tile shows is read from the
// board on the UI thread, so that a late call cannot show an older state.
class StationWindow::Events final : public LaneEvents {
  public:
    explicit Events(StationWindow& window) : window_(window) {}

    void LaneAdded(const LaneView&) override {
        Post([](StationWindow& window) { window.Refresh(); });
    }
    void LaneChanged(const LaneView& lane) override {
        // The number is copied out because the posted function runs later, when the view behind
        // the reference may be gone.
        const int number = lane.number;
        Post([number](StationWindow& window) { window.RefreshLane(number); });
    }
    void LaneLogLine(int lane, const std::string&, outcome::Severity) override {
        // The tile shows the newest line too (a lane that may not start says so in one).
        Post([lane](StationWindow& window) { window.RefreshLane(lane); });
    }
    void RecordsFault(const std::string& reason) override {
        // The text is captured by value for the same reason.
        Post([reason](StationWindow& window) { window.ShowFault(reason); });
    }

  private:
    // Callable from a board thread: nothing of the window but handOver_ is touched here, and fn
    // runs when the UI thread gets to it. The plain pointer holds because the window's destructor
    // closes handOver_ before the members go.
    void Post(std::function<void(StationWindow&)> fn) {
        StationWindow* window = &window_;
        window_.handOver_.Post([window, fn = std::move(fn)] { fn(*window); });
    }
    StationWindow& window_;
};

// Members are initialised in the order of their declaration, not of this list, so board_ has to be
// declared ahead of heading_ and statuses_, which are read from it. Events gets the window while
// it is still being built and merely keeps the reference. The board is not begun here; that is
// left to Begin.
StationWindow::StationWindow(std::unique_ptr<LaneBoard> board, QWidget* parent)
    : QWidget(parent), handOver_(*this), boxes_(*this, QMessageBox::Question, QMessageBox::Warning),
      events_(std::make_unique<Events>(*this)), board_(std::move(board)), heading_(board_->Heading()),
      statuses_(board_->Statuses()) {
    setObjectName(QStringLiteral("stationWindow"));
    setWindowTitle(QStringLiteral("%1: %2").arg(QString::fromUtf8(kCaption), FromStd(heading_.job)));
    setWindowIcon(AppIcon());
    const QFont font = WindowFont();
    setFont(font);
    const dialogs::DialogUnits units(font);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0xe9, 0xec, 0xef));
    setPalette(palette);

    fault_ = new QLabel(this);
    fault_->setObjectName(QStringLiteral("recordsFault"));
    fault_->setWordWrap(true);
    fault_->setFont(WindowFont(10, true));
    fault_->setStyleSheet(QStringLiteral("background: #c9332b; color: white; padding: 6px; border-radius: 4px;"));
    fault_->hide();

    // Made without a parent: setWidget below hands it to the scroll area, which then owns it.
    grid_ = new QWidget;
    gridLayout_ = new QGridLayout(grid_);
    gridLayout_->setContentsMargins(0, 0, 0, 0);
    gridLayout_->setSpacing(units.X(5));
    gridLayout_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setWidget(grid_);
    scroll_->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget, which switches the filling on. With both fills off the window's
    // grey shows between the tiles.
    grid_->setAutoFillBackground(false);

    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("note"));
    note_->setFont(WindowFont(9, true));
    auto* hint = new QLabel(QString::fromUtf8(kHint), this);
    SetTextColour(*hint, QColor(0x5b, 0x65, 0x70));
    auto* footer = new QHBoxLayout;
    footer->addWidget(note_, 1);
    footer->addWidget(hint, 0, Qt::AlignRight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(units.X(7), units.Y(5), units.X(7), units.Y(5));
    layout->setSpacing(units.Y(4));
    layout->addWidget(MakeHeader());
    layout->addWidget(fault_);
    layout->addWidget(scroll_, 1);
    layout->addLayout(footer);

    timer_ = new QTimer(this);
    // The timer is only connected here; KeepTimer decides when it runs.
    connect(timer_, &QTimer::timeout, this, &StationWindow::Refresh);

    // As in the dialogs: no system menu of our own on Linux, so the about box is in the
    // context menu and under F1.
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, &StationWindow::ShowAboutBox);
}

StationWindow::~StationWindow() {
    // Nothing the lanes still post may run on a window that is going: then the lanes end.
    handOver_.Close();
    // After a normal close closeEvent has stopped the board already, so this may be the second
    // call. It is the first when the window is destroyed without having been closed.
    if (begun_) board_->Stop();
}

QWidget* StationWindow::MakeHeader() {
    const dialogs::DialogUnits units(font());
    auto* header = new Panel(QColor(0x26, 0x31, 0x3d), QColor(), this);
    header->setObjectName(QStringLiteral("header"));
    auto* icon = new QLabel(header);
    icon->setPixmap(AppIconPixmap(40));
    job_ = new QLabel(header);
    job_->setFont(WindowFont(15, true));
    job_->setText(QStringLiteral("%1   <span style='font-size:10pt; font-weight:normal; color:#b9c4cf'>%2</span>")
                      .arg(FromStd(heading_.job), FromStd(heading_.image).toHtmlEscaped()));
    setting_ = new QLabel(header);
    // Plain text, so that a path or a station name with a "<" in it is shown as it is.
    setting_->setTextFormat(Qt::PlainText);
    QString setting = QStringLiteral("station %1   ·   records %2   ·   %3")
                          .arg(FromStd(heading_.stationName),
                               heading_.recordsPath.empty() ? QStringLiteral("none (no --records)")
                                                            : FromStd(heading_.recordsPath),
                               heading_.watch ? QStringLiteral("a lane starts when its board comes")
                                             : QStringLiteral("every lane runs once"));
    setting_->setText(setting);
    counts_ = new QLabel(header);
    counts_->setObjectName(QStringLiteral("counts"));
    counts_->setFont(WindowFont(10, true));
    counts_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    startAll_ = new QPushButton(QStringLiteral("Start all"), header);
    startAll_->setObjectName(QStringLiteral("startAll"));
    startAll_->setFont(WindowFont(11, true));
    startAll_->setMinimumSize(units.Size(60, 20));
    startAll_->setToolTip(QStringLiteral("Flash the boards on every lane that is not running"));
    // Stays off until UpdateSummary finds a lane that can start.
    startAll_->setEnabled(false);
    connect(startAll_, &QPushButton::clicked, this, &StationWindow::StartAll);

    auto* words = new QVBoxLayout;
    words->setSpacing(units.Y(1));
    words->addWidget(job_);
    words->addWidget(setting_);
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(units.X(6), units.Y(4), units.X(6), units.Y(4));
    layout->setSpacing(units.X(6));
    layout->addWidget(icon);
    layout->addLayout(words, 1);
    layout->addWidget(counts_);
    layout->addWidget(startAll_);
    for (QLabel* label : {job_, setting_, counts_}) SetTextColour(*label, QColor(0xe8, 0xed, 0xf2));
    return header;
}

// Asks, begins the board, then makes the tiles and sizes the window around them. On false the
// caller finds the reason in error and the status in exitStatus_, and no lane has been shown.
bool StationWindow::Begin(bool yes, std::string& error) {
    // The dialogs' question, once for every lane and every board.
    const std::string question = board_->StartQuestion();
    if (!question.empty() && !yes) {
        const bool answer = boxes_.Show({question, kCaption, true});
        // A signal can close the window while the question is open, so stopped_ is looked at as
        // well as the answer. closeEvent leaves exitStatus_ alone before the board has begun,
        // which is why it is set here.
        if (!answer || stopped_) {
            error = "not confirmed";
            exitStatus_ = signalled_ ? statuses_.interrupted : statuses_.failed;
            return false;
        }
    }
    // The board's threads may report from this call on. What they post waits for the UI thread,
    // and an update that ran before begun_ is set would be dropped; the full Refresh below makes
    // up for that.
    if (!board_->Begin(*events_, error)) {
        exitStatus_ = statuses_.cannotBegin;
        boxes_.Show({"The station cannot begin: " + error, kCaption, false});
        return false;
    }
    begun_ = true;
    // Must come before the sizes are worked out: it creates the tiles, and ColumnsIn measures by
    // the first of them.
    Refresh();
    // Every tile in sight where the screen has room for them; the rows wrap at the
    // screen's width, never past it.
    const QRect screen = this->screen() != nullptr ? this->screen()->availableGeometry() : QRect();
    if (screen.width() > 0) {
        const QMargins margins = layout()->contentsMargins();
        // On a screen 1920 wide the reckoning starts from 1824 pixels, then gives up the window's
        // margins and the width of a vertical scroll bar.
        columnRoom_ = ColumnsIn(screen.width() * 95 / 100 - margins.left() - margins.right() -
                                scroll_->verticalScrollBar()->sizeHint().width());
        PlaceTiles();
    }
    // A scroll area asks for little room by itself. Making the grid's size its minimum for a
    // moment lets adjustSize open the window wide enough for all the tiles; the minimum is then
    // lifted so that the operator can make the window smaller.
    scroll_->setMinimumSize(grid_->sizeHint());
    adjustSize();
    QSize size = this->size();
    scroll_->setMinimumSize(0, 0);
    // A 1920 by 1080 screen limits the window to 1824 by 1026. On screens below 1024 by 700 the
    // size is left as it came out.
    if (screen.width() >= 1024 && screen.height() >= 700) size = size.boundedTo(screen.size() * 0.95);
    resize(size);
    return true;
}

void StationWindow::Exit() {
    close();
}

void StationWindow::ExitOnSignal() {
    // Set before close(), because closeEvent reads it to leave out its question and to choose the
    // interrupted status. A signal after the lanes have stopped does not change the outcome.
    if (!stopped_) signalled_ = true;
    close();
}

void StationWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!begun_ || tiles_.empty()) return;
    const int room = ColumnsIn(scroll_->viewport()->width());
    // Dragging the window's edge brings many such events; the tiles are laid out again only when
    // the number of columns that fit has changed.
    if (room == columnRoom_) return;
    columnRoom_ = room;
    PlaceTiles();
}

// n tiles need n widths and n - 1 gaps, so one gap is added to the width before dividing. With
// tiles of 300 and gaps of 10, a width of 920 gives 930 / 310 = 3 columns and 919 gives 2. The
// answer is at least 1, however narrow the window.
int StationWindow::ColumnsIn(int width) const {
    if (tiles_.empty()) return 1;
    const int tile = tiles_.begin()->second->width();
    const int spacing = gridLayout_->horizontalSpacing();
    return std::max(1, (width + spacing) / std::max(1, tile + spacing));
}

// The first close that is not refused stops the board and settles the exit status; a later one
// finds stopped_ set and is simply accepted. A window whose board never began closes without a
// question and keeps the status it has.
void StationWindow::closeEvent(QCloseEvent* event) {
    // Boards being flashed are not stopped by a slip of the hand: the operator says so. A
    // signal or the station's own end does not ask.
    if (!stopped_ && begun_ && !signalled_) {
        int running = 0;
        // Counted from the board itself rather than from shown_, which may be a moment behind.
        for (const LaneView& lane : board_->Lanes()) {
            if (lane.state == LaneState::Running) ++running;
        }
        if (running > 0) {
            const std::string text =
                (running == 1 ? std::string("1 board is") : std::to_string(running) + " boards are") +
                " being flashed. Stop every lane now? Each stopped board resumes where it stopped on "
                "its next run.";
            if (!boxes_.Show({text, kCaption, true})) {
                event->ignore();
                return;
            }
        }
    }
    if (!stopped_) {
        // Set ahead of everything else: the Refresh below then shows no lane as startable, and
        // KeepTimer cannot start the timer again.
        stopped_ = true;
        timer_->stop();
        // A signal ends the program; it does not wait for someone to answer a box.
        dialogs::RejectOpenBoxes(*this);
        if (begun_) {
            // Returns once every lane has ended, its port closed and its record on the disk.
            board_->Stop();
            // A last look after the lanes have ended, so that the loop below judges their final
            // results and not what was last drawn.
            Refresh();
            bool failed = board_->RecordsFault().has_value();
            bool unverified = false;
            for (const auto& [number, lane] : shown_) {
                // A lane that had no board says nothing about success and does not count.
                if (lane.runs == 0) continue;
                if (!outcome::Completed(lane.lastEnded.kind)) failed = true;
                if (lane.lastEnded.kind == outcome::Kind::Unverified) unverified = true;
            }
            // The gravest outcome wins: a signal before a failure, a failure before an unverified
            // board. One failed lane and one unverified lane together end with the failed status.
            exitStatus_ = signalled_    ? statuses_.interrupted
                          : failed     ? statuses_.failed
                          : unverified ? statuses_.unverified
                                       : statuses_.finished;
        }
        for (auto& [number, log] : logs_) {
            if (log) log->close();
        }
    }
    event->accept();
}

void StationWindow::SetMessageBoxHandler(dialogs::MessageBoxHandler handler) {
    boxes_.SetHandler(std::move(handler));
}

LaneTile* StationWindow::Tile(int number) const {
    const auto found = tiles_.find(number);
    return found == tiles_.end() ? nullptr : found->second;
}

// Null both for a log that was not opened and for one whose dialog has been deleted, since the
// stored pointer clears itself.
LaneLogDialog* StationWindow::LogDialog(int number) const {
    const auto found = logs_.find(number);
    return found == logs_.end() ? nullptr : found->second.data();
}

QString StationWindow::FaultText() const {
    // isHidden asks whether the label itself was hidden. isVisible would also be false while the
    // window is not on screen, and a fault would then go missing from the answer.
    return fault_->isHidden() ? QString() : fault_->text();
}

QString StationWindow::CountsText() const {
    return counts_->text();
}

QString StationWindow::NoteText() const {
    return note_->text();
}

// A full look at the board, used by the timer and after changes that can touch every lane. Tiles
// come first because UpdateSummary counts from shown_, which Show fills.
void StationWindow::Refresh() {
    if (!begun_) return;
    bool running = false;
    for (const LaneView& lane : board_->Lanes()) {
        Show(lane);
        running = running || lane.state == LaneState::Running;
    }
    for (const auto& [number, log] : logs_) RefreshLog(number);
    UpdateSummary();
    KeepTimer(running);
}

// The short way for news of a single lane: it reads that lane from the board and takes the others
// from shown_. If the board does not know the number, the tile is left as it is.
void StationWindow::RefreshLane(int number) {
    if (!begun_) return;
    if (const std::optional<LaneView> lane = board_->Lane(number)) Show(*lane);
    RefreshLog(number);
    UpdateSummary();
    bool running = false;
    for (const auto& [known, lane] : shown_) running = running || lane.state == LaneState::Running;
    KeepTimer(running);
}

void StationWindow::RefreshLog(int number) {
    LaneLogDialog* log = LogDialog(number);
    // A closed log costs nothing here. It catches up when ShowLog opens it again, as the dialog
    // adds whatever lines it has not shown yet.
    if (!begun_ || log == nullptr || !log->isVisible()) return;
    // The view first: a log that is newer than it is put right at the next look.
    if (const std::optional<LaneView> lane = board_->Lane(number)) log->Show(*lane, board_->LaneLog(number));
}

// Compares the new view with the one in shown_, draws it and stores it. The order matters: storing
// earlier would make every view look unchanged, and the tail of a failed lane would not be read.
void StationWindow::Show(const LaneView& lane) {
    if (tiles_.count(lane.number) == 0) AddTile(lane.number);
    const auto before = shown_.find(lane.number);
    const bool news = before == shown_.end() || before->second.state != lane.state ||
                      before->second.runs != lane.runs || before->second.lastLine != lane.lastLine;
    // A failed lane shows why: the log's last lines, read once per change, not per tick.
    std::vector<std::string>& tail = tails_[lane.number];
    if (lane.state != LaneState::Failed) {
        // Emptied as soon as the lane leaves the failed state, so a later failure cannot show the
        // reason of an earlier one.
        tail.clear();
    } else if (news) {
        const std::vector<std::string> log = board_->LaneLog(lane.number);
        // A log of two lines or fewer is taken whole; stepping back from its end would leave the
        // vector.
        tail.assign(log.size() > kTailLines ? log.end() - kTailLines : log.begin(), log.end());
    }
    tiles_[lane.number]->Show(lane, CanStart(lane), tail);
    // The end sound, once for every board that finished.
    unsigned& heard = finishedHeard_[lane.number];
    for (; heard < lane.finished; ++heard) platform::PlaySoundAsync(kEndSound);
    shown_[lane.number] = lane;
}

void StationWindow::AddTile(int number) {
    auto* tile = new LaneTile(number, heading_.recordsPath.empty() ? QString() : FileName(heading_.recordsPath), grid_);
    connect(tile, &LaneTile::LogWanted, this, &StationWindow::ShowLog);
    connect(tile, &LaneTile::StartWanted, this, &StationWindow::StartLane);
    tiles_[number] = tile;
    // Every tile is placed again, not just the new one, because the number of columns may change:
    // with the fifth lane it goes from 4 to 3.
    PlaceTiles();
}

void StationWindow::PlaceTiles() {
    int columns = ColumnsFor(tiles_.size());
    // columnRoom_ is 0 until Begin has measured the screen, and then the lane count alone decides.
    if (columnRoom_ > 0) columns = std::min(columns, columnRoom_);
    int index = 0;
    for (const auto& [number, tile] : tiles_) {
        // Takes the tile out of the layout without deleting it. The sixth tile, index 5, goes to
        // row 1, column 1 when there are four columns.
        gridLayout_->removeWidget(tile);
        gridLayout_->addWidget(tile, index / columns, index % columns);
        // A child added to a window that is already on screen stays hidden until it is shown.
        tile->show();
        ++index;
    }
}

// Without watch each lane runs once by itself, so its button stays off throughout. Otherwise
// closing, a records fault or a run in progress rules a start out.
bool StationWindow::CanStart(const LaneView& lane) const {
    return heading_.watch && !stopped_ && !faulted_ && lane.state != LaneState::Running;
}

void StationWindow::UpdateSummary() {
    unsigned running = 0, finished = 0, unverified = 0, failed = 0, waiting = 0;
    bool startable = false;
    for (const auto& [number, lane] : shown_) {
        const bool isRunning = lane.state == LaneState::Running;
        running += isRunning ? 1 : 0;
        waiting += lane.state == LaneState::Waiting ? 1 : 0;
        finished += lane.finished;
        unverified += lane.unverified;
        // Failures are what is left over, as runs also counts the board in progress: 10 runs with
        // 7 finished, 1 unverified and one running leave 1 failed. Without taking off the running
        // one, every board would count as failed until it ended.
        failed += lane.runs - lane.finished - lane.unverified - (isRunning ? 1 : 0);
        startable = startable || CanStart(lane);
    }
    const QString counts =
        QStringLiteral("%1 running &nbsp;·&nbsp; %2 waiting<br>"
                       "<span style='color:#7fd69b'>%3 finished</span> &nbsp;·&nbsp; %4 &nbsp;·&nbsp; %5")
            .arg(running)
            .arg(waiting)
            .arg(finished)
            .arg(unverified == 0 ? QStringLiteral("0 unverified")
                                 : QStringLiteral("<span style='color:#ffc766'>%1 unverified</span>").arg(unverified))
            .arg(failed == 0 ? QStringLiteral("0 failed")
                             : QStringLiteral("<span style='color:#ff8a80'>%1 failed</span>").arg(failed));
    // The timer comes by ten times a second, and setting the same rich text again would lay it out
    // each time for nothing.
    if (counts_->text() != counts) counts_->setText(counts);
    startAll_->setEnabled(startable);
    // Written only into an empty note, so it is set once and does not replace an answer to the
    // operator.
    if (!heading_.watch && begun_ && board_->Done() && note_->text().isEmpty()) {
        note_->setText(QStringLiteral("Every lane has run its board: close the window to end."));
    }
}

void StationWindow::ShowFault(const std::string& reason) {
    // Set before Refresh, which asks CanStart for every lane and so turns off all the Start
    // buttons.
    faulted_ = true;
    fault_->setText(QStringLiteral("STOPPED: %1: no lane starts a new board until the station is started "
                                   "again with a records file that can be written.")
                        .arg(FromStd(reason)));
    fault_->show();
    Refresh();
}

void StationWindow::KeepTimer(bool running) {
    // Without --watch every lane ends after its run, just after its verdict was told: the
    // timer keeps asking the board until the last has ended, so that the note follows.
    const bool endAwaited = !heading_.watch && begun_ && !board_->Done();
    // Starting a timer that is already running would begin its interval again, and reports closer
    // together than 100 ms could then hold back the tick for good. After closing has begun it is
    // not started any more.
    if ((running || endAwaited) && !timer_->isActive() && !stopped_) {
        timer_->start(kRefreshMs);
    } else if (!running && !endAwaited) {
        timer_->stop();
    }
}

void StationWindow::ShowLog(int number) {
    if (!begun_) return;
    // The first request for a lane makes an empty entry, and a deleted dialog leaves one too;
    // either way a new dialog is made, with the window as its owner. Otherwise the same dialog is
    // used again and keeps its lines.
    QPointer<LaneLogDialog>& log = logs_[number];
    if (!log) log = new LaneLogDialog(number, this);
    // Shown before it is filled, because RefreshLog passes over logs that are not visible.
    log->show();
    RefreshLog(number);
    log->raise();
    log->activateWindow();
}

// Puts the board's answer into the note, whether it started the lane or not. The refresh
// afterwards reads the lane back, so the tile shows what the board made of the request and not
// what was hoped for.
void StationWindow::StartLane(int number) {
    if (!begun_ || stopped_) return;
    const QString lane = QStringLiteral("Lane %1").arg(number);
    switch (board_->StartLane(number)) {
        case LaneBoard::StartResult::Started: note_->setText(lane + QStringLiteral(" started.")); break;
        case LaneBoard::StartResult::Running: note_->setText(lane + QStringLiteral(" is running.")); break;
        case LaneBoard::StartResult::NoSuchLane: note_->setText(QStringLiteral("There is no lane %1.").arg(number)); break;
        case LaneBoard::StartResult::Blocked:
            note_->setText(lane + QStringLiteral(" not started: the records file cannot be written."));
            break;
        case LaneBoard::StartResult::Ended: note_->setText(lane + QStringLiteral(" has ended.")); break;
    }
    RefreshLane(number);
}

void StationWindow::StartAll() {
    if (!begun_ || stopped_) return;
    board_->StartAll();
    note_->setText(QStringLiteral("Every lane that was not running started."));
    Refresh();
}

// A right click on a tile ends here as well: a widget that does not handle the event leaves it to
// its parent.
void StationWindow::contextMenuEvent(QContextMenuEvent* event) {
    auto* menu = new QMenu(this);
    QAction* about = menu->addAction(QStringLiteral("About kestrune-station..."));
    about->setObjectName(QStringLiteral("aboutAction"));
    connect(about, &QAction::triggered, this, &StationWindow::ShowAboutBox);
    dialogs::PopUpContextMenu(menu, event);
}

void StationWindow::ShowAboutBox() {
    const dialogs::AboutTexts texts{QStringLiteral("About kestrune-station"),
                                    QStringLiteral("kestrune-station %1").arg(QStringLiteral(KESTRUNE_VERSION)),
                                    QStringLiteral("Many boards at once, a record for each"), QStringLiteral("OK")};
    const dialogs::AboutLayout layout{235, 55, 11, 17, QRect(40, 10, 130, 8), QRect(40, 25, 130, 8),
                                      QRect(178, 7, 50, 14)};
    dialogs::AboutDialog box(texts, layout, WindowFont(), AppIcon(), this);
    // exec runs an event loop of its own, so the tiles go on following their lanes while the box
    // is open.
    box.exec();
}

}  // namespace dialogs::lanes
