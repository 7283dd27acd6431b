#include "kestrune/bootloader/FlashJob.h"

#include <cstring>

#include "kestrune/bootloader/ImagePrograms.h"
#include "kestrune/bootloader/ImageReader.h"
#include "kestrune/bootloader/Protocol.h"
#include "kestrune/image/ImageFile.h"
#include "kestrune/serial/Ports.h"
#include "platform/Clock.h"

namespace kestrune {
namespace {

using namespace protocol;

// The device is told that no image comes; its answer changes nothing.
void SendFinishOnce(Flasher& flasher) {
    char reply[SerialLink::kReplySize];
    std::memset(reply, 0, sizeof reply);
    flasher.link.TransactLine(kFinish, reply);
}

// A folder of that name, or a file we may not read, is no image either: finding that out
// after the erase would leave the device blank.
bool FindImage(Flasher& flasher, const char* name) {
    return LocateImage(flasher.job, name) && ImageReadable(flasher.job.imagePath);
}

template <typename Body>
void RunWithPort(Flasher& flasher, Body body) {
    flasher.dialog.EnableJobButtons(false);
    OpenPort(flasher, flasher.dialog.NegotiateBaud());
    if (flasher.link.serialPort.IsOpen()) {
        flasher.job.targetIndex = 0;
        flasher.dialog.LogLine(kConnecting);
        body();
        platform::SleepMs(1000);
        ClosePort(flasher);
    }
    flasher.dialog.EnableJobButtons(true);
}

}  // namespace

void ProgramSelectedImage(Flasher& flasher) {
    switch (flasher.job.jobKind.load()) {
        case JobKind::UpdateDsp:
            if (FindImage(flasher, kDspImageName)) {
                ProgramDsp(flasher);
            } else {
                flasher.dialog.LogLine(kDspImageMissing);
                SendFinishOnce(flasher);
            }
            break;
        case JobKind::UpdateMcu:
            if (FindImage(flasher, kMcuImageName)) {
                ProgramMcu(flasher);
            } else {
                SendFinishOnce(flasher);
            }
            break;
        default:  // ReadVersion and ResetEeprom only open and close the port
            break;
    }
}

void RunFlashJob(Flasher& flasher) {
    RunWithPort(flasher, [&] { ProgramSelectedImage(flasher); });
}

void RunModuleJob(Flasher& flasher, const std::string& imagePath) {
    RunWithPort(flasher, [&] {
        flasher.job.imagePath = imagePath;
        ProgramModule(flasher);
    });
}

}  // namespace kestrune
