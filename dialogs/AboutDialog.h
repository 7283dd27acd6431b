// The about box: the program's icon, name and version, an optional line on what it is for,
// and a default button that closes it. Each program gives its own texts and template size.
#pragma once

#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QRect>
#include <QString>

#include "dialogs/ControlTemplate.h"

class QPushButton;

namespace dialogs {

struct AboutTexts {
    QString caption;
    QString versionLine;
    QString purposeLine;  // empty: no such line
    QString okText;
};

// The about template, in dialog units.
struct AboutLayout {
    int width = 0, height = 0;
    int iconX = 0, iconY = 0;
    QRect version;
    QRect purpose;
    QRect ok;
};

inline QRect ToQRect(const TemplateRect& r) {
    return r.width == 0 ? QRect() : QRect(r.x, r.y, r.width, r.height);
}
inline AboutLayout ToAboutLayout(const AboutTemplate& t) {
    return {t.width,      t.height, t.iconX, t.iconY, ToQRect(t.version), ToQRect(t.purpose),
            ToQRect(t.ok)};
}

class AboutDialog : public QDialog {
    Q_OBJECT
  public:
    // The icon shows at the size of a large system icon.
    AboutDialog(const AboutTexts& texts, const AboutLayout& layout, const QFont& font,
                const QIcon& icon, QWidget* parent = nullptr);

    QPushButton* OkButton() const { return okButton_; }

  private:
    QPushButton* okButton_;
};

}  // namespace dialogs
