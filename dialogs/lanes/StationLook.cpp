/*
 * Gives the station's widgets their shared fonts, icon, state colours and background panel. Fonts
 * start from one base size, and LookOf maps a lane's state to a band colour, a readable word
 * colour and a word. Text and panels are coloured through palettes and painting, so widgets keep
 * the font they inherit.
 */
#include "dialogs/lanes/StationLook.h"

#include <QPainter>
#include <QPalette>

#include "dialogs/AppIcon.h"
#include "dialogs/DialogUnits.h"

namespace dialogs::lanes {
namespace {

constexpr int kWindowPointSize = 9;

const dialogs::IconDesign kIcon{
    QColor(0x4a, 0x5a, 0x6c), QColor(0x1f, 0x29, 0x35),
    QColor(0xff, 0x9a, 0x2e), QColor(0x7a, 0x3e, 0x00),
    true, QColor(0x8f, 0xd0, 0xa8),
};

}  // namespace

QFont WindowFont() {
    return dialogs::ArialFont(kWindowPointSize);
}

QFont WindowFont(int pointSize, bool bold) {
    QFont font = WindowFont();
    font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}

QPixmap AppIconPixmap(int size) {
    return dialogs::AppIconPixmap(kIcon, size);
}

QIcon AppIcon() {
    return dialogs::AppIcon(kIcon);
}

StateLook LookOf(LaneState state) {
    switch (state) {
        case LaneState::Idle: return {QColor(0x7d, 0x87, 0x91), Qt::white, QStringLiteral("IDLE")};
        case LaneState::Waiting: return {QColor(0xe8, 0xa7, 0x1c), QColor(0x3b, 0x27, 0x00), QStringLiteral("WAITING")};
        case LaneState::Running: return {QColor(0x2b, 0x6c, 0xc4), Qt::white, QStringLiteral("RUNNING")};
        case LaneState::Finished: return {QColor(0x2a, 0x9a, 0x52), Qt::white, QStringLiteral("FINISHED")};
        case LaneState::Failed: return {QColor(0xc9, 0x33, 0x2b), Qt::white, QStringLiteral("FAILED")};
        // Amber: the image went out whole, but nobody knows that it arrived whole.
        case LaneState::Unverified:
            return {QColor(0xf2, 0x8c, 0x00), QColor(0x3b, 0x20, 0x00), QStringLiteral("UNVERIFIED")};
    }
    // Reached only by a value outside the enumeration; the empty text then leaves the band without
    // a word.
    return {Qt::gray, Qt::white, QString()};
}

// Starts from the widget's current palette, so its other colours stay. Labels draw with
// WindowText, other widgets with Text.
void SetTextColour(QWidget& widget, const QColor& colour) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget.setPalette(palette);
}

Panel::Panel(const QColor& fill, const QColor& edge, QWidget* parent) : QWidget(parent), fill_(fill), edge_(edge) {}

void Panel::SetEdge(const QColor& edge) {
    if (edge == edge_) return;
    edge_ = edge;
    update();
}

void Panel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // An invalid colour means no outline; the window's header uses that.
    painter.setPen(edge_.isValid() ? QPen(edge_, 1) : Qt::NoPen);
    painter.setBrush(fill_);
    // A line one pixel wide is centred on its path, so the path moves in by half a pixel: on a
    // panel 100 wide it runs from 0.5 to 99.5 and the line is not cut at the border.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

}  // namespace dialogs::lanes
