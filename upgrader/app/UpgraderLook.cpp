/*
 * Supplies the upgrader's font, icon and logo. One icon design feeds both the pixmap and the
 * window icon, so the two stay alike at any change of colour. The logo is painted at fixed pixel
 * positions on its 225 by 82 canvas, so a new canvas size means moving the shapes too. It draws
 * text, which needs a running Qt GUI application.
 */
#include "upgrader/app/UpgraderLook.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "dialogs/AppIcon.h"
#include "dialogs/DialogUnits.h"

namespace upgrader {
namespace {

constexpr int kDialogPointSize = 9;

const dialogs::IconDesign kIcon{
    QColor(0x2e, 0xa0, 0x6c), QColor(0x10, 0x55, 0x37),
    QColor(0xff, 0xd2, 0x3f), QColor(0x6b, 0x4e, 0x00),
    true, QColor(0xc8, 0xef, 0xdb),
};

// The maker's colours: the deep green of the units' front panel and a warm sun.
const QColor kPanelGreen(0x13, 0x5e, 0x3d);
const QColor kSun(0xf5, 0xa6, 0x23);
const QColor kSunCore(0xff, 0xd2, 0x3f);

}  // namespace

QFont DialogFont() {
    return dialogs::ArialFont(kDialogPointSize);
}

QPixmap AppIconPixmap(int size) {
    return dialogs::AppIconPixmap(kIcon, size);
}

QIcon AppIcon() {
    return dialogs::AppIcon(kIcon);
}

QImage LogoImage() {
    QImage logo(kLogoWidth, kLogoHeight, QImage::Format_RGB888);
    // A new QImage holds uninitialised pixels, so the fill has to come before any drawing.
    logo.fill(Qt::white);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // A sun rising over a panel line, on the left.
    const QPointF sun(40, 44);
    painter.setPen(QPen(kSun, 3, Qt::SolidLine, Qt::RoundCap));
    for (int ray = 0; ray < 9; ++ray) {
        // Nine rays cover the half circle in steps of 22.5 degrees: ray 0 points right, ray 4 (pi
        // / 2) up and ray 8 left. The sine is negated because y grows downwards.
        const double angle = M_PI * (ray / 8.0);
        const QPointF direction(std::cos(angle), -std::sin(angle));
        painter.drawLine(sun + direction * 22, sun + direction * 31);
    }
    painter.setPen(Qt::NoPen);
    QRadialGradient glow(sun, 18);
    glow.setColorAt(0.0, kSunCore);
    glow.setColorAt(1.0, kSun);
    painter.setBrush(glow);
    // Qt takes pie angles in sixteenths of a degree, counter-clockwise from three o'clock: 180 *
    // 16 is the upper half, which ends at y 44, just above the panel line at 46.
    painter.drawPie(QRectF(sun.x() - 18, sun.y() - 18, 36, 36), 0, 180 * 16);
    painter.setBrush(kPanelGreen);
    painter.drawRect(QRectF(6, 46, 68, 5));
    // The panel's cells, below the horizon.
    QPainterPath cells;
    for (int cell = 0; cell < 4; ++cell) {
        cells.addRect(QRectF(10 + cell * 15.5, 56, 13, 14));
    }
    painter.drawPath(cells);

    // The name, on the right.
    QFont name(QStringLiteral("Liberation Sans"));
    name.setPixelSize(30);
    name.setBold(true);
    name.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    painter.setFont(name);
    painter.setPen(kPanelGreen);
    painter.drawText(QRectF(82, 10, 140, 36), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("TAVRIX"));
    QFont line(QStringLiteral("Liberation Sans"));
    line.setPixelSize(13);
    line.setLetterSpacing(QFont::AbsoluteSpacing, 3.0);
    painter.setFont(line);
    painter.setPen(QColor(0x44, 0x44, 0x44));
    painter.drawText(QRectF(84, 46, 140, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("VEXA"));
    painter.setPen(QPen(kSun, 2));
    painter.drawLine(QPointF(84, 68), QPointF(216, 68));
    // Ends the painting before the image is returned; the painter would otherwise still be active
    // on it.
    painter.end();
    return logo;
}

}  // namespace upgrader
