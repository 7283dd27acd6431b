// vexa-upgrader-icon SIZE FILE.png: the upgrader's icon as a picture, for its desktop entry.
#include "dialogs/IconFile.h"
#include "upgrader/app/UpgraderLook.h"

int main(int argc, char** argv) {
    return dialogs::SaveIconMain(argc, argv, upgrader::AppIconPixmap);
}
