// kestrune-station's window: a tile per lane, the "Start all" button, the lane's whole log
// on a click, the end sound per board. The lanes run on the board's threads; what they
// tell comes here through the hand-over (queued, never waited for), and the figures are
// read from the board at most ten times a second while a lane runs. Closing the window
// stops every lane as the dialogs' Exit does, with every finished record on the disk.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/MessageBoxes.h"
#include "dialogs/UiHandOver.h"
#include "dialogs/lanes/LaneBoard.h"

class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;

namespace dialogs::lanes {

class LaneLogDialog;
class LaneTile;

class StationWindow : public QWidget {
    Q_OBJECT
  public:
    explicit StationWindow(std::unique_ptr<LaneBoard> board, QWidget* parent = nullptr);
    ~StationWindow() override;
    StationWindow(const StationWindow&) = delete;
    StationWindow& operator=(const StationWindow&) = delete;

    // Asks the dialogs' question once for every lane and board (unless yes answered it),
    // then begins the board. False when the operator says No (the failed status) or the
    // board cannot begin (its status, and a box says why); error has the reason in plain words.
    bool Begin(bool yes, std::string& error);

    // Exit: every lane stops as the dialogs' Exit does (nothing more goes out, the ports
    // closed with their settings restored, every record on the disk), then the window
    // closes, as its close box does. Ctrl-C, SIGTERM and SIGHUP come to ExitOnSignal.
    void Exit();
    void ExitOnSignal();
    bool Stopped() const { return stopped_; }
    // The board's statuses: once closed, finished when no lane's last run failed and every
    // record was written, failed otherwise, interrupted after a signal; when Begin failed,
    // failed for a question answered No and cannotBegin for a board that cannot begin.
    int ExitStatus() const { return exitStatus_; }

    void SetMessageBoxHandler(dialogs::MessageBoxHandler handler);

    // What the window shows (tests, the screenshot).
    LaneBoard& Board() const { return *board_; }
    LaneTile* Tile(int number) const;
    std::size_t TileCount() const { return tiles_.size(); }
    QPushButton* StartAllButton() const { return startAll_; }
    LaneLogDialog* LogDialog(int number) const;
    QString FaultText() const;
    QString CountsText() const;
    QString NoteText() const;
    // The tiles drawn from the board now, as the timer would.
    void RefreshNow() { Refresh(); }

  public slots:
    void ShowLog(int number);
    void StartLane(int number);
    void StartAll();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    class Events;

    QWidget* MakeHeader();
    void Refresh();
    void RefreshLane(int number);
    void RefreshLog(int number);
    void Show(const LaneView& lane);
    void AddTile(int number);
    void PlaceTiles();
    // The columns of tiles that width pixels hold (at least one).
    int ColumnsIn(int width) const;
    void UpdateSummary();
    void ShowFault(const std::string& reason);
    void KeepTimer(bool running);
    bool CanStart(const LaneView& lane) const;
    void ShowAboutBox();

    dialogs::UiHandOver handOver_;
    dialogs::MessageBoxes boxes_;
    std::unique_ptr<Events> events_;
    // After the events: the board tells them until it has stopped.
    std::unique_ptr<LaneBoard> board_;
    BoardHeading heading_;
    ExitStatuses statuses_;
    bool begun_ = false;
    QTimer* timer_ = nullptr;
    QLabel* job_ = nullptr;
    QLabel* setting_ = nullptr;
    QLabel* counts_ = nullptr;
    QLabel* fault_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* startAll_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* grid_ = nullptr;
    QGridLayout* gridLayout_ = nullptr;
    int columnRoom_ = 0;  // the columns the window's width holds; 0: not known yet
    int columnsPlaced_ = 0;
    std::map<int, LaneTile*> tiles_;
    std::map<int, LaneView> shown_;
    std::map<int, std::vector<std::string>> tails_;  // a failed lane's last log lines
    std::map<int, unsigned> finishedHeard_;  // boards whose end sound has played, per lane
    std::map<int, QPointer<LaneLogDialog>> logs_;
    bool faulted_ = false;
    bool stopped_ = false;
    bool signalled_ = false;
    int exitStatus_ = 0;
};

}  // namespace dialogs::lanes
