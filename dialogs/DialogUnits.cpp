#include "dialogs/DialogUnits.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>

namespace dialogs {

QFont TemplateFont(const QStringList& families, int pointSize) {
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : families) {
        if (installed.contains(family)) {
            return QFont(family, pointSize);
        }
    }
    QFont font = QApplication::font();
    font.setPointSize(pointSize);
    return font;
}

QFont ArialFont(int pointSize) {
    static const QStringList candidates = {
        QStringLiteral("Arial"),
        QStringLiteral("Liberation Sans"),
        QStringLiteral("Arimo"),
    };
    return TemplateFont(candidates, pointSize);
}

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // The average width as the dialog manager takes it: over the Latin letters, rounded.
    // A CJK font's own average counts its full-width glyphs and would stretch the dialog.
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    baseWidth_ = (letters / 26 + 1) / 2;
    if (baseWidth_ <= 0) {
        baseWidth_ = metrics.averageCharWidth() > 0 ? metrics.averageCharWidth() : 6;
    }
    baseHeight_ = metrics.height() > 0 ? metrics.height() : 12;
}

int DialogUnits::X(int units) const {
    return (units * baseWidth_ + 2) / 4;
}

int DialogUnits::Y(int units) const {
    return (units * baseHeight_ + 4) / 8;
}

QRect DialogUnits::Rect(int x, int y, int width, int height) const {
    // Edges are mapped, not sizes, so that neighbouring controls meet as in the template.
    const int left = X(x);
    const int top = Y(y);
    return QRect(left, top, X(x + width) - left, Y(y + height) - top);
}

QSize DialogUnits::Size(int width, int height) const {
    return QSize(X(width), Y(height));
}

}  // namespace dialogs
