// Dialog templates are laid out in dialog units: a quarter of the dialog font's average
// character width across and an eighth of its height down, so a dialog keeps its look at
// any font and screen resolution.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace kestrune {

// The dialogs' font: "宋体" at 9 points where a CJK font is installed to stand in for it,
// else the system font at 9 points.
QFont DialogFont();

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

}  // namespace kestrune
