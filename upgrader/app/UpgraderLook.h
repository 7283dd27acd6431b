// The upgrader's own look: the font of its templates, its icon and its "LOGO" picture.
#pragma once

#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace upgrader {

// Arial at 9 points, as the templates ask; on Linux its metric twin Liberation Sans, so
// that the dialog units come out as designed. Else the system font at 9 points.
QFont DialogFont();

// A controller board taking firmware, inside a ring for the whole unit, on a green plate.
QPixmap AppIconPixmap(int size);
QIcon AppIcon();

// The "LOGO" bitmap: 225 x 82 pixels, 24 bits a pixel.
inline constexpr int kLogoWidth = 225;
inline constexpr int kLogoHeight = 82;
QImage LogoImage();

}  // namespace upgrader
