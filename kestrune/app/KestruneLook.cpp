/*
 * Hands the flasher's font wishes and its one icon design to the shared dialog helpers, so the
 * pixmap of a given size and the QIcon are both drawn from kIcon.
 */
#include "kestrune/app/KestruneLook.h"

#include <QStringList>

#include "dialogs/AppIcon.h"
#include "dialogs/DialogUnits.h"

namespace kestrune {
namespace {

// Repeats the constant of the same name in KestruneTemplate.h and must be changed with it;
// including that header here would make the name ambiguous.
constexpr int kDialogPointSize = 9;

const dialogs::IconDesign kIcon{
    QColor(0x2f, 0x6f, 0xc4), QColor(0x12, 0x3b, 0x78),
    QColor(0xff, 0xc4, 0x2e), QColor(0x7a, 0x4a, 0x00),
    false, QColor(),
};

}  // namespace

QFont DialogFont() {
    // The template asks for SimSun; the CJK fonts that Linux desktops carry stand in.
    static const QStringList candidates = {
        QStringLiteral("SimSun"),
        QStringLiteral("NSimSun"),
        QStringLiteral("WenQuanYi Micro Hei"),
        QStringLiteral("WenQuanYi Zen Hei"),
        QStringLiteral("Noto Sans CJK SC"),
        QStringLiteral("Noto Sans SC"),
        QStringLiteral("Source Han Sans SC"),
        QStringLiteral("AR PL UMing CN"),
    };
    return dialogs::TemplateFont(candidates, kDialogPointSize);
}

QPixmap AppIconPixmap(int size) {
    return dialogs::AppIconPixmap(kIcon, size);
}

QIcon AppIcon() {
    return dialogs::AppIcon(kIcon);
}

}  // namespace kestrune
