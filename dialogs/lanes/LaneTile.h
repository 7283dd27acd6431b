// One lane's tile: its number, port and adapter serial, a large band in the colour of its
// state, and under it what the state says: the bar and figures of a run, how a run ended,
// and for a failure the log's last lines. A click on the tile asks for the lane's log; its
// Start button asks for the lane to start.
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "dialogs/lanes/LaneBoard.h"
#include "dialogs/lanes/StationLook.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace dialogs::lanes {

class LaneTile : public Panel {
    Q_OBJECT
  public:
    // recordsName: the records file's name, or empty without one.
    LaneTile(int number, const QString& recordsName, QWidget* parent = nullptr);

    // The lane as the station shows it now; canStart: its Start button may be pressed;
    // logTail: for a failed lane, the last lines of its log (oldest first).
    void Show(const LaneView& lane, bool canStart, const std::vector<std::string>& logTail);

    int Number() const { return number_; }
    LaneState State() const { return state_; }
    unsigned Runs() const { return runs_; }

    // What the tile shows, as text (tests and the log dialog's heading read them).
    QString PortText() const;
    QString SerialText() const;
    QString StateText() const;
    QColor BandColour() const;
    QString DetailText() const;
    QString FiguresText() const;
    QString LastLinesText() const;  // whole, as the log has them
    QProgressBar* Bar() const { return bar_; }
    QPushButton* StartButton() const { return start_; }

  signals:
    void LogWanted(int number);
    void StartWanted(int number);

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void Paint(const QColor& band, const QColor& word);

    const int number_;
    const QString recordsName_;
    LaneState state_ = LaneState::Idle;
    unsigned runs_ = 0;
    QLabel* numberLabel_;
    QLabel* port_;
    QString portFull_;
    QLabel* serial_;
    QLabel* band_;
    QLabel* detail_;
    QProgressBar* bar_;
    QLabel* figures_;
    QLabel* lastLines_;
    QStringList lastLinesFull_;
    QPushButton* start_;
    QColor bandColour_;
};

}  // namespace dialogs::lanes
