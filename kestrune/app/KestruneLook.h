// The flasher's own look: the font of its templates and its icon.
#pragma once

#include <QFont>
#include <QIcon>
#include <QPixmap>

namespace kestrune {

// The dialogs' font: "宋体" at 9 points where a CJK font is installed to stand in for it,
// else the system font at 9 points.
QFont DialogFont();

// A controller board taking firmware, on a deep blue plate, in the colour of sunlight.
QPixmap AppIconPixmap(int size);
QIcon AppIcon();

}  // namespace kestrune
