// kestrune-icon SIZE FILE.png: the program's icon as a picture file, for the desktop entry
// of an installation. Painted by the same code as the window's icon.
#include <QGuiApplication>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>

#include "kestrune/app/KestruneLook.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kestrune-icon SIZE FILE.png\n");
        return 2;
    }
    // Nothing is shown, so no display is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const int size = std::atoi(argv[1]);
    if (size < 16 || size > 1024) {
        std::fprintf(stderr, "kestrune-icon: SIZE must be 16 to 1024\n");
        return 2;
    }
    return kestrune::AppIconPixmap(size).save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 1;
}
