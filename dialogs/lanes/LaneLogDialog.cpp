/*
 * Shows one lane's log as a list under a heading that says what the lane is doing. The constructor
 * builds the widgets once; after that each Show call rewrites the heading where it changed and
 * adds the log lines that came since the last call. shownRun_ and shownLines_ carry what is on
 * screen from one call to the next, so frequent calls for the same run do not rebuild the list.
 */
#include "dialogs/lanes/LaneLogDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/DialogUnits.h"
#include "dialogs/lanes/StationLook.h"

namespace dialogs::lanes {
namespace {

constexpr int kWidth = 300;
constexpr int kHeight = 200;

QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

LaneLogDialog::LaneLogDialog(int number, QWidget* parent) : QDialog(parent), number_(number) {
    setObjectName(QStringLiteral("laneLog%1").arg(number));
    const QFont font = WindowFont();
    const dialogs::DialogUnits units(font);
    setFont(font);
    setWindowTitle(QStringLiteral("Lane %1: log").arg(number));
    resize(units.Size(kWidth, kHeight));

    heading_ = new QLabel(this);
    heading_->setTextFormat(Qt::PlainText);
    heading_->setWordWrap(true);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("laneLogList"));
    list_->setUniformItemSizes(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(units.X(7), units.Y(7), units.X(7), units.Y(7));
    layout->addWidget(heading_);
    layout->addWidget(list_, 1);
    layout->addWidget(buttons);
}

void LaneLogDialog::Show(const LaneView& lane, const std::vector<std::string>& log) {
    QString heading = QStringLiteral("Lane %1   %2").arg(lane.number).arg(FromStd(lane.port));
    if (lane.device != lane.port) heading += QStringLiteral(" (%1)").arg(FromStd(lane.device));
    if (!lane.adapterSerial.empty()) heading += QStringLiteral("   adapter serial %1").arg(FromStd(lane.adapterSerial));
    heading += QStringLiteral("\n%1").arg(FromStd(lane.stateName));
    // Before the first run there is no board to count, so the heading ends with the state's name.
    if (lane.runs > 0) {
        heading += QStringLiteral(", board %1 on this lane (%2 finished)").arg(lane.runs).arg(lane.finished);
        heading += lane.state == LaneState::Running ? QStringLiteral(": the run in progress")
                                                    : QStringLiteral(": the last run");
    }
    if (heading_->text() != heading) heading_->setText(heading);

    // A new run begins its log afresh; otherwise only the new lines go on top.
    if (lane.runs != shownRun_ || log.size() < shownLines_) {
        list_->clear();
        shownLines_ = 0;
        shownRun_ = lane.runs;
    }
    // Each line goes in at row 0, so the newest ends on top. With 5 lines shown and 7 in the log,
    // entries 5 and 6 are inserted and entry 6 stands first; with nothing new the loop does not
    // run.
    for (std::size_t i = shownLines_; i < log.size(); ++i) list_->insertItem(0, FromStd(log[i]));
    shownLines_ = log.size();
}

QString LaneLogDialog::HeadingText() const {
    return heading_->text();
}

}  // namespace dialogs::lanes
