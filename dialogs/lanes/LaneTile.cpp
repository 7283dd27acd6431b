/*
 * Draws one lane as a fixed-width tile and turns clicks and keys on it into signals that carry the
 * lane's number. The constructor lays out the widgets once; Show then fills them from a LaneView,
 * with the helpers Detail and Figures putting the state into words and Paint colouring the band
 * and the bar. The tile starts nothing and opens nothing itself: whoever connects to StartWanted
 * and LogWanted does that. Texts that are shortened to fit are also kept whole in portFull_ and
 * lastLinesFull_ for the text getters.
 */
#include "dialogs/lanes/LaneTile.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/DialogUnits.h"
#include "runs/ProgressFigures.h"
#include "dialogs/lanes/StationLook.h"

namespace dialogs::lanes {
namespace {

// The tile's template, in dialog units of the window's font.
constexpr int kTileWidth = 152;
constexpr int kBandHeight = 24;
constexpr int kStartWidth = 34;
constexpr int kStartHeight = 13;
constexpr int kTailLines = 2;

const QColor kEdge(0xc4, 0xc9, 0xcf);
const QColor kFocusEdge(0x2b, 0x6c, 0xc4);
const QColor kInk(0x2c, 0x33, 0x3a);
const QColor kGrey(0x5b, 0x65, 0x70);
const QColor kFailedInk(0xa3, 0x22, 0x1b);

QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

// The division drops the part of a second: 61999 ms is shown as 61 seconds.
QString Clock(uint32_t ms) {
    return FromStd(runs::ElapsedClockText(ms / 1000));
}

// The line under the band. canStart matters for an idle lane alone: where Start cannot be pressed,
// the text says "starting" instead of inviting a click. A failed or unverified run gives its
// result and its time, and the cause as well if there is one.
QString Detail(const LaneView& lane, bool canStart) {
    switch (lane.state) {
        case LaneState::Idle:
            return canStart ? QStringLiteral("Start flashes the board on this port")
                            : QStringLiteral("starting");
        case LaneState::Waiting: return QStringLiteral("waiting for a board");
        case LaneState::Running:
            switch (lane.phase) {
                case LanePhase::Erasing: return QStringLiteral("erasing the flash");
                case LanePhase::Programming:
                    return QStringLiteral("programming: %1 of %2 blocks")
                        .arg(lane.writtenBlocks)
                        .arg(lane.totalBlocks);
                // Before the first known phase the lane counts as connecting, so both cases leave
                // the inner switch for the shared return below it.
                case LanePhase::None:
                case LanePhase::Connecting: break;
            }
            return QStringLiteral("connecting");
        case LaneState::Finished: return QStringLiteral("finished in %1").arg(Clock(lane.runMs));
        case LaneState::Failed:
        case LaneState::Unverified: {
            const QString text =
                QStringLiteral("%1 after %2").arg(FromStd(lane.lastResult), Clock(lane.runMs));
            // The job's own cause: a refused line and an unplugged adapter read apart.
            if (lane.lastCause.empty()) return text;
            return text + QStringLiteral(": ") + FromStd(lane.lastCause);
        }
    }
    return {};
}

// While a run goes on, its percentage and times; otherwise the lane's totals. A lane that has had
// no run gives an empty text, and unverified boards are named only when there are some.
QString Figures(const LaneView& lane) {
    if (lane.state == LaneState::Running) {
        // The job's own percent text comes first; the bar's whole number fills in while that text
        // is empty.
        const QString percent =
            lane.percentText.empty() ? QStringLiteral("%1%").arg(lane.barPercent) : FromStd(lane.percentText);
        return QStringLiteral("%1   elapsed %2   remaining %3")
            .arg(percent, FromStd(lane.elapsedText), FromStd(lane.remainingText));
    }
    if (lane.runs == 0) return {};
    QString figures = QStringLiteral("boards on this lane: %1, finished: %2").arg(lane.runs).arg(lane.finished);
    if (lane.unverified > 0) figures += QStringLiteral(", unverified: %1").arg(lane.unverified);
    return figures;
}

}  // namespace

LaneTile::LaneTile(int number, const QString& recordsName, QWidget* parent)
    : Panel(Qt::white, kEdge, parent), number_(number), recordsName_(recordsName) {
    setObjectName(QStringLiteral("laneTile%1").arg(number));
    const QFont font = WindowFont();
    const dialogs::DialogUnits units(font);
    setFont(font);
    setFixedWidth(units.X(kTileWidth));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(QStringLiteral("Click for the lane's whole log"));

    numberLabel_ = new QLabel(QString::number(number), this);
    numberLabel_->setFont(WindowFont(15, true));
    SetTextColour(*numberLabel_, kInk);
    port_ = new QLabel(this);
    port_->setFont(WindowFont(10, true));
    SetTextColour(*port_, kInk);
    serial_ = new QLabel(this);
    SetTextColour(*serial_, kGrey);
    start_ = new QPushButton(QStringLiteral("Start"), this);
    start_->setObjectName(QStringLiteral("start%1").arg(number));
    start_->setFixedSize(units.Size(kStartWidth, kStartHeight));
    start_->setCursor(Qt::ArrowCursor);
    start_->setToolTip(QStringLiteral("Flash the board on this port now"));
    // The tile only passes the wish on; the result comes back with a later Show.
    connect(start_, &QPushButton::clicked, this, [this] { emit StartWanted(number_); });

    band_ = new QLabel(this);
    band_->setAlignment(Qt::AlignCenter);
    band_->setFont(WindowFont(16, true));
    band_->setFixedHeight(units.Y(kBandHeight));
    detail_ = new QLabel(this);
    detail_->setFont(WindowFont(9, true));
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    bar_->setTextVisible(false);
    bar_->setFont(font);
    bar_->setFixedHeight(units.Y(7));
    QSizePolicy keep = bar_->sizePolicy();
    // A hidden bar keeps its place in the layout, so the tile does not change its height when a
    // lane goes from waiting to running and back.
    keep.setRetainSizeWhenHidden(true);
    bar_->setSizePolicy(keep);
    figures_ = new QLabel(this);
    SetTextColour(*figures_, kInk);
    lastLines_ = new QLabel(this);
    lastLines_->setTextFormat(Qt::PlainText);
    // Room for two lines is held even when one or none is shown, again to keep the height of the
    // tile steady.
    lastLines_->setFixedHeight(QFontMetrics(font).lineSpacing() * kTailLines + 2);
    lastLines_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* heading = new QGridLayout;
    heading->setHorizontalSpacing(units.X(4));
    heading->setVerticalSpacing(0);
    heading->addWidget(numberLabel_, 0, 0, 2, 1, Qt::AlignLeft | Qt::AlignVCenter);
    heading->addWidget(port_, 0, 1);
    heading->addWidget(serial_, 1, 1);
    heading->addWidget(start_, 0, 2, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
    heading->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(units.X(5), units.Y(4), units.X(5), units.Y(4));
    layout->setSpacing(units.Y(3));
    layout->addLayout(heading);
    layout->addWidget(band_);
    layout->addWidget(detail_);
    layout->addWidget(bar_);
    layout->addWidget(figures_);
    layout->addWidget(lastLines_);
}

// Sets every part of the tile anew from the view, so nothing of an earlier state is left over. It
// can be called as often as wanted; the costly part, the style sheets, is guarded in Paint.
void LaneTile::Show(const LaneView& lane, bool canStart, const std::vector<std::string>& logTail) {
    state_ = lane.state;
    runs_ = lane.runs;
    const StateLook look = LookOf(lane.state);

    portFull_ = FromStd(lane.port);
    // What the port's text may take beside the number and the button, less 40 pixels. The tile and
    // the button have fixed widths, so this holds before the first layout too.
    const int room = width() - numberLabel_->sizeHint().width() - start_->width() - 40;
    // A by-id path does not fit: its name says which adapter it is, the folder does not,
    // and the name's end holds the adapter's serial number.
    const QFontMetrics portMetrics(port_->font());
    QString port = portFull_;
    if (portMetrics.horizontalAdvance(port) > room && port.contains(QLatin1Char('/'))) {
        port = port.section(QLatin1Char('/'), -1);
    }
    // A text that fits comes back unchanged. A longer one loses its beginning, since the end tells
    // adapters apart.
    port_->setText(portMetrics.elidedText(port, Qt::ElideLeft, room));
    port_->setToolTip(lane.device == lane.port ? portFull_ : portFull_ + QStringLiteral("\n") + FromStd(lane.device));
    serial_->setText(lane.adapterSerial.empty() ? QStringLiteral("no adapter serial number")
                                                : QStringLiteral("adapter serial %1").arg(FromStd(lane.adapterSerial)));
    start_->setEnabled(canStart);

    band_->setText(look.text);
    detail_->setText(Detail(lane, canStart));
    figures_->setText(Figures(lane));
    // Idle and waiting lanes hide the bar, as does a lane without a run. After a run it stays,
    // showing how far that run came.
    const bool barShown = lane.runs > 0 && (lane.state == LaneState::Running || lane.state == LaneState::Finished ||
                                            lane.state == LaneState::Failed || lane.state == LaneState::Unverified);
    bar_->setVisible(barShown);
    bar_->setValue(static_cast<int>(lane.barPercent));

    // Running: what the job says now. Failed: why, which the job says in its last lines
    // (the flasher's last is its closing of the port, the reason stands just above it).
    std::vector<std::string> lines;
    if (lane.state == LaneState::Unverified && !lane.warning.empty()) {
        // Why the device did not confirm the image, and what to do.
        lines.push_back(lane.warning);
    } else if (lane.state == LaneState::Failed && !logTail.empty()) {
        // The size is tested first because stepping back two from the end of a shorter log would
        // leave the vector. Of five lines the last two are taken, of one line that one.
        lines.assign(logTail.size() > kTailLines ? logTail.end() - kTailLines : logTail.begin(), logTail.end());
    } else if (lane.state == LaneState::Finished) {
        // A lane shows "finished" only once the board's record is on the disk.
        if (!recordsName_.isEmpty()) lines.push_back("record on the disk: " + recordsName_.toStdString());
    } else if (!lane.lastLine.empty()) {
        // Reached by running, idle and waiting lanes, and also by an unverified lane without a
        // warning or a failed one with an empty tail. A finished lane does not come here: without
        // a records file its lines stay empty.
        lines.push_back(lane.lastLine);
    }
    QStringList shown;
    const QFontMetrics metrics(lastLines_->font());
    const int textWidth = width() - layout()->contentsMargins().left() - layout()->contentsMargins().right();
    // Each line is shortened by itself; shortening the joined text would treat the lines as one
    // and could drop the last one altogether.
    for (const std::string& line : lines) shown << metrics.elidedText(FromStd(line), Qt::ElideRight, textWidth);
    lastLines_->setText(shown.join(QLatin1Char('\n')));
    // The label now holds shortened text, so the whole lines are kept apart for LastLinesText.
    lastLinesFull_.clear();
    for (const std::string& line : lines) lastLinesFull_ << FromStd(line);
    lastLines_->setToolTip(lines.empty() ? QString() : FromStd(lines.back()));
    const bool failed = lane.state == LaneState::Failed;
    SetTextColour(*lastLines_, failed ? kFailedInk : kGrey);
    SetTextColour(*detail_, failed ? kFailedInk : kInk);
    Paint(look.band, look.word);
}

// Setting a style sheet makes Qt style the widget again, so it is done on a change of band only.
// Comparing the band is enough because LookOf gives every band colour one word colour. bandColour_
// starts as an invalid colour, so the first call paints.
void LaneTile::Paint(const QColor& band, const QColor& word) {
    if (band == bandColour_) return;
    bandColour_ = band;
    band_->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 4px;")
                             .arg(band.name(), word.name()));
    bar_->setStyleSheet(QStringLiteral("QProgressBar { border: 1px solid #b8bec5; border-radius: 3px;"
                                       " background: #eef0f2; }"
                                       "QProgressBar::chunk { background: %1; border-radius: 2px; }")
                            .arg(band.name()));
}

// The whole port, where the label may show a shortened one.
QString LaneTile::PortText() const {
    return portFull_;
}

QString LaneTile::SerialText() const {
    return serial_->text();
}

QString LaneTile::StateText() const {
    return band_->text();
}

QColor LaneTile::BandColour() const {
    return bandColour_;
}

QString LaneTile::DetailText() const {
    return detail_->text();
}

QString LaneTile::FiguresText() const {
    return figures_->text();
}

QString LaneTile::LastLinesText() const {
    return lastLinesFull_.join(QLatin1Char('\n'));
}

// Acts on the release and only inside the tile, so a press can be taken back by dragging off it.
// Clicks on the Start button do not arrive here, since the button handles them itself.
void LaneTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit LogWanted(number_);
    }
    Panel::mouseReleaseEvent(event);
}

void LaneTile::keyPressEvent(QKeyEvent* event) {
    // The tile in focus opens its log as a click does, so that the keyboard gets there too.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit LogWanted(number_);
        // The key is used up here; passing it to the base class would let it travel on to the
        // parent widgets.
        return;
    }
    Panel::keyPressEvent(event);
}

// The coloured edge is the sign of keyboard focus; focusOutEvent puts the plain one back.
void LaneTile::focusInEvent(QFocusEvent* event) {
    SetEdge(kFocusEdge);
    Panel::focusInEvent(event);
}

void LaneTile::focusOutEvent(QFocusEvent* event) {
    SetEdge(kEdge);
    Panel::focusOutEvent(event);
}

}  // namespace dialogs::lanes
