// A program's icon, painted in code: a controller board taking firmware, in the colours
// that tell one program from the other.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace dialogs {

struct IconDesign {
    QColor plateTop;
    QColor plateBottom;
    QColor arrow;
    QColor arrowEdge;
    // A ring around the chip, for a program that programs a whole unit rather than a board.
    bool ring = false;
    QColor ringColour;
};

QPixmap AppIconPixmap(const IconDesign& design, int size);
// 16, 32, 48 and 64 pixels.
QIcon AppIcon(const IconDesign& design);

}  // namespace dialogs
