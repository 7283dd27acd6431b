// The station window's look: the font of the dialogs it sits beside, its icon, and the
// colours that tell a lane's state from across the room.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "dialogs/lanes/LaneBoard.h"

namespace dialogs::lanes {

// Arial at 9 points as the upgrader's dialog has it: on Linux its metric twin Liberation
// Sans; else the system font at 9 points.
QFont WindowFont();
// The font at another size, bold or not.
QFont WindowFont(int pointSize, bool bold);

// A board taking firmware on a graphite plate, with the ring of a whole line around it.
QPixmap AppIconPixmap(int size);
QIcon AppIcon();

struct StateLook {
    QColor band;  // the tile's large state colour
    QColor word;  // the state's word on it
    QString text; // "IDLE", "WAITING", ...
};
StateLook LookOf(LaneState state);

// The colour of a widget's text, through its palette: a style sheet on a label would cut it
// off from the window's font.
void SetTextColour(QWidget& widget, const QColor& colour);

// A plain panel with rounded corners, painted without a style sheet for the same reason.
class Panel : public QWidget {
  public:
    Panel(const QColor& fill, const QColor& edge, QWidget* parent = nullptr);
    void SetEdge(const QColor& edge);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor fill_;
    QColor edge_;
};

}  // namespace dialogs::lanes
