// kestrune-icon SIZE FILE.png: the flasher's icon as a picture, for its desktop entry.
#include "dialogs/IconFile.h"
#include "kestrune/app/KestruneLook.h"

int main(int argc, char** argv) {
    return dialogs::SaveIconMain(argc, argv, kestrune::AppIconPixmap);
}
