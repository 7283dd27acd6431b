// The program's icon, painted in code: a controller board taking firmware.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace kestrune {

QPixmap AppIconPixmap(int size);
// 16, 32, 48 and 64 pixels.
QIcon AppIcon();

}  // namespace kestrune
