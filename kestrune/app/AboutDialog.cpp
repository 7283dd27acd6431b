/*
 * Builds the whole about box in its constructor: an icon, two lines of text and a default button
 * that ends the dialog through accept. Positions are dialog units, which a DialogUnits made from
 * the dialog's font turns into pixels, so setFont has to come before it. The child widgets belong
 * to the dialog, which deletes them.
 */
#include "kestrune/app/AboutDialog.h"

#include <QLabel>
#include <QPushButton>

#include "kestrune/app/AppIcon.h"
#include "kestrune/app/DialogUnits.h"

namespace kestrune {
namespace {

const char* const kAboutCaption = "关于 Kestrune";
const char* const kVersionLine = "Kestrune 1.0 版";
const char* const kPurposeLine = "Firmware service tool for Linux";
const char* const kOkText = "确定";

}  // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(QString::fromUtf8(kAboutCaption));
    // Replaces the whole set of window flags, so the box gets no minimize or maximize button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFont(DialogFont());
    setWindowIcon(AppIcon());
    const DialogUnits units(font());
    setFixedSize(units.Size(235, 55));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("aboutIcon"));
    icon->setPixmap(AppIconPixmap(32));
    // Only the corner scales with the font; the size stays in pixels to match the 32-pixel pixmap.
    icon->setGeometry(QRect(units.Rect(11, 17, 0, 0).topLeft(), QSize(32, 32)));

    auto* version = new QLabel(QString::fromUtf8(kVersionLine), this);
    version->setObjectName(QStringLiteral("aboutVersion"));
    version->setGeometry(units.Rect(40, 10, 119, 8));

    auto* purpose = new QLabel(QString::fromUtf8(kPurposeLine), this);
    purpose->setObjectName(QStringLiteral("aboutPurpose"));
    purpose->setGeometry(units.Rect(40, 25, 119, 8));

    okButton_ = new QPushButton(QString::fromUtf8(kOkText), this);
    okButton_->setObjectName(QStringLiteral("ctl1"));
    okButton_->setGeometry(units.Rect(178, 7, 50, 14));
    okButton_->setDefault(true);
    connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
    okButton_->setFocus();
}

}  // namespace kestrune
