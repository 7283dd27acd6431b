/*
 * Builds a fixed-size About box from the caller's texts and a layout in dialog units, which the
 * constructor converts to pixels with the dialog's own font.
 */
#include "dialogs/AboutDialog.h"

#include <QLabel>
#include <QPushButton>

#include "dialogs/DialogUnits.h"

namespace dialogs {
namespace {

constexpr int kIconSize = 32;

QRect Place(const DialogUnits& units, const QRect& rect) {
    return units.Rect(rect.x(), rect.y(), rect.width(), rect.height());
}

}  // namespace

AboutDialog::AboutDialog(const AboutTexts& texts, const AboutLayout& layout, const QFont& font,
                         const QIcon& icon, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(texts.caption);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFont(font);
    setWindowIcon(icon);
    // The units are measured from the dialog's font, so setFont has to come first; otherwise the
    // window and its controls would be sized for another font.
    const DialogUnits units(this->font());
    setFixedSize(units.Size(layout.width, layout.height));

    auto* iconLabel = new QLabel(this);
    iconLabel->setObjectName(QStringLiteral("aboutIcon"));
    iconLabel->setPixmap(icon.pixmap(kIconSize, kIconSize));
    // Only the corner is converted from dialog units: the label keeps the 32 pixels asked of the
    // pixmap, whatever the font.
    iconLabel->setGeometry(QRect(units.Rect(layout.iconX, layout.iconY, 0, 0).topLeft(),
                                 QSize(kIconSize, kIconSize)));

    auto* version = new QLabel(texts.versionLine, this);
    version->setObjectName(QStringLiteral("aboutVersion"));
    version->setGeometry(Place(units, layout.version));

    // Without a purpose line no label is made, and layout.purpose goes unused.
    if (!texts.purposeLine.isEmpty()) {
        auto* purpose = new QLabel(texts.purposeLine, this);
        purpose->setObjectName(QStringLiteral("aboutPurpose"));
        purpose->setGeometry(Place(units, layout.purpose));
    }

    // Like the labels, the button belongs to the dialog as its parent, which deletes it.
    okButton_ = new QPushButton(texts.okText, this);
    okButton_->setObjectName(QStringLiteral("ctl1"));
    okButton_->setGeometry(Place(units, layout.ok));
    okButton_->setDefault(true);
    connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
    okButton_->setFocus();
}

}  // namespace dialogs
