// kestrune-station-icon SIZE FILE.png: the station's icon as a picture, for its desktop entry.
#include "dialogs/IconFile.h"
#include "dialogs/lanes/StationLook.h"

int main(int argc, char** argv) {
    return dialogs::SaveIconMain(argc, argv, dialogs::lanes::AppIconPixmap);
}
