/*
 * Checks the command line, paints one icon at the size asked for and saves it as PNG, returning 2
 * for bad arguments and 1 for a failed save.
 */
#include "dialogs/IconFile.h"

#include <QGuiApplication>
#include <QString>
#include <cstdio>
#include <cstdlib>

namespace dialogs {

int SaveIconMain(int argc, char** argv, QPixmap (*paint)(int size)) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SIZE FILE.png\n", argv[0]);
        return 2;
    }
    const int size = std::atoi(argv[1]);
    // Text that is no number becomes 0 and is refused here too.
    if (size < 16 || size > 1024) {
        std::fprintf(stderr, "%s: SIZE must be 16 to 1024\n", argv[0]);
        return 2;
    }
    // Nothing is shown, so no display is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    return paint(size).save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 1;
}

}  // namespace dialogs
