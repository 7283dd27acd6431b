/*
 * Paints a square icon from an IconDesign and gathers four sizes of it into one QIcon. The shapes
 * go down from back to front: plate, optional ring, pins, chip, arrow. Places are fractions of the
 * side, while pen widths and the pin count change at 32 pixels.
 */
#include "dialogs/AppIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace dialogs {

QPixmap AppIconPixmap(const IconDesign& design, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;

    // Tile: the program's plate.
    QLinearGradient plate(0, 0, 0, s);
    plate.setColorAt(0.0, design.plateTop);
    plate.setColorAt(1.0, design.plateBottom);
    painter.setPen(Qt::NoPen);
    painter.setBrush(plate);
    painter.drawRoundedRect(QRectF(0.5, 0.5, s - 1, s - 1), s * 0.18, s * 0.18);

    // The chip, with its pins, in the lower half.
    const QRectF chip(s * 0.28, s * 0.50, s * 0.44, s * 0.36);
    if (design.ring) {
        painter.setBrush(Qt::NoBrush);
        // At 16 pixels 5% of the side would be only 0.8, so small icons take a full pixel.
        painter.setPen(QPen(design.ringColour, size >= 32 ? s * 0.05 : 1.0));
        painter.drawEllipse(chip.center(), chip.width() * 0.78, chip.height() * 0.78);
        painter.setPen(Qt::NoPen);
    }
    const int pins = size >= 32 ? 4 : 2;
    // Pins and gaps are equally wide: at 32 pixels the chip is 14.08 wide, so four pins of 1.76
    // start 0.88 in and stand 3.52 apart.
    const qreal pinWidth = chip.width() / (pins * 2.0);
    for (int i = 0; i < pins; ++i) {
        const qreal x = chip.left() + pinWidth * (0.5 + 2.0 * i);
        painter.setBrush(QColor(0xd8, 0xd8, 0xdc));
        // Each pin runs the chip's full height and beyond; the body painted next leaves only the
        // ends showing.
        painter.drawRect(QRectF(x, chip.top() - s * 0.06, pinWidth, chip.height() + s * 0.12));
    }
    painter.setBrush(QColor(0x26, 0x26, 0x2b));
    painter.drawRoundedRect(chip, s * 0.04, s * 0.04);

    // The arrow that brings the firmware down into it.
    const qreal cx = s * 0.5;
    QPolygonF arrow;
    // The tip at 0.62 reaches below the chip's top edge at 0.50, so the arrow must be painted
    // after the chip.
    arrow << QPointF(cx - s * 0.09, s * 0.10) << QPointF(cx + s * 0.09, s * 0.10)
          << QPointF(cx + s * 0.09, s * 0.36) << QPointF(cx + s * 0.20, s * 0.36)
          << QPointF(cx, s * 0.62) << QPointF(cx - s * 0.20, s * 0.36)
          << QPointF(cx - s * 0.09, s * 0.36);
    painter.setBrush(design.arrow);
    painter.setPen(QPen(design.arrowEdge, size >= 32 ? 1.0 : 0.6));
    painter.drawPolygon(arrow);
    painter.end();
    return pixmap;
}

QIcon AppIcon(const IconDesign& design) {
    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        icon.addPixmap(AppIconPixmap(design, size));
    }
    return icon;
}

}  // namespace dialogs
