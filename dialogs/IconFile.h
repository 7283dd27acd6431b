// The main() of a program's icon tool: "TOOL SIZE FILE.png" saves the icon that paint draws,
// for the desktop entry of an installation. No display is needed.
#pragma once

#include <QPixmap>

namespace dialogs {

int SaveIconMain(int argc, char** argv, QPixmap (*paint)(int size));

}  // namespace dialogs
