// Dialog templates are laid out in dialog units: a quarter of the dialog font's average
// character width across and an eighth of its height down, so a dialog keeps its look at
// any font and screen resolution.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <QStringList>

namespace dialogs {

// The first of the families that is installed, at pointSize; else the system font at
// pointSize. A template names a Windows font; Linux carries look-alikes under other names.
QFont TemplateFont(const QStringList& families, int pointSize);
// Arial at pointSize, as a template names it, or one of its metric twins that Linux carries
// (Liberation Sans, Arimo).
QFont ArialFont(int pointSize);

class DialogUnits {
  public:
    explicit DialogUnits(const QFont& font);

    int X(int units) const;
    int Y(int units) const;
    QRect Rect(int x, int y, int width, int height) const;
    QSize Size(int width, int height) const;

    int BaseWidth() const { return baseWidth_; }
    int BaseHeight() const { return baseHeight_; }

  private:
    int baseWidth_;
    int baseHeight_;
};

}  // namespace dialogs
