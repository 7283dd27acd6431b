#include "kestrune/bootloader/FlashJob.h"

#include <filesystem>

#include "image/ImageCheck.h"
#include "kestrune/bootloader/DataPhase.h"
#include "kestrune/bootloader/ImagePrograms.h"
#include "kestrune/bootloader/ImageRecords.h"
#include "kestrune/bootloader/Protocol.h"
#include "kestrune/image/ImageFile.h"
#include "kestrune/serial/Ports.h"
#include "platform/Clock.h"

namespace kestrune {
namespace {

using namespace protocol;

// A folder of that name, or a file we may not read, is no image either: finding that out
// after the erase would leave the device blank.
bool FindImage(Flasher& flasher, const char* name) {
    return LocateImage(flasher.job, name) && image::ImageReadable(flasher.job.imagePath);
}

// A damaged image would be sent as it stands and summed the same way on both ends, so the
// device's verification would pass it. It is refused before the port is opened: no baud
// switch, no erase, one line that says where the damage is.
bool ImageSound(Flasher& flasher, std::string_view name, image::RecordFormat format) {
    const auto refusal = image::ImageRefusal(flasher.job.imagePath, name, format);
    if (refusal) {
        flasher.dialog.LogError(*refusal);
        flasher.job.outcome.Set(outcome::ImageRefused(outcome::ImageReason::Damaged));
    }
    return !refusal;
}

bool SelectedImageSound(Flasher& flasher) {
    const JobKind kind = flasher.job.jobKind.load();
    if (kind != JobKind::UpdateDsp && kind != JobKind::UpdateMcu) return true;
    const char* name = kind == JobKind::UpdateDsp ? kDspImageName : kMcuImageName;
    // A missing image has its own ending, on the device.
    if (!LocateImage(flasher.job, name)) return true;
    return ImageSound(flasher, name, image::RecordFormat::IntelHex);
}

template <typename Body>
void RunWithPort(Flasher& flasher, bool imageSound, Body body) {
    if (imageSound) {
        OpenPort(flasher, flasher.dialog.NegotiateBaud());
        if (flasher.link.serialPort.IsOpen()) {
            flasher.job.targetIndex = 0;
            flasher.dialog.LogLine(kConnecting);
            body();
            platform::SleepMs(1000);
            ClosePort(flasher);
        } else {
            // OpenPort has told the user why.
            FailJob(flasher.job, outcome::Kind::PortRefused);
        }
    }
    // A step that gave up because the program is stopping has no outcome of its own.
    if (platform::ShutdownRequested()) flasher.job.outcome.Set(outcome::Kind::Interrupted);
    flasher.dialog.EnableJobButtons(true);
}

}  // namespace

void ProgramSelectedImage(Flasher& flasher) {
    switch (flasher.job.jobKind.load()) {
        case JobKind::UpdateDsp:
            if (FindImage(flasher, kDspImageName)) {
                ProgramDsp(flasher);
            } else {
                flasher.dialog.LogError(kDspImageMissing);
                FailJob(flasher.job, outcome::ImageRefused(outcome::ImageReason::Missing));
                SendFinishOnce(flasher);
            }
            break;
        case JobKind::UpdateMcu:
            if (FindImage(flasher, kMcuImageName)) {
                ProgramMcu(flasher);
            } else {
                FailJob(flasher.job, outcome::ImageRefused(outcome::ImageReason::Missing));
                SendFinishOnce(flasher);
            }
            break;
        default:  // ReadVersion and ResetEeprom only open and close the port
            flasher.job.outcome.Set(outcome::Kind::Finished);
            break;
    }
}

void RunFlashJob(Flasher& flasher) {
    flasher.job.outcome.Clear();
    flasher.job.deviceChecksumRead = false;
    flasher.dialog.EnableJobButtons(false);
    RunWithPort(flasher, SelectedImageSound(flasher), [&] { ProgramSelectedImage(flasher); });
}

void RunModuleJob(Flasher& flasher, const std::string& imagePath) {
    flasher.job.outcome.Clear();
    flasher.job.deviceChecksumRead = false;
    flasher.dialog.EnableJobButtons(false);
    flasher.job.imagePath = imagePath;
    const std::string name = std::filesystem::path(imagePath).filename().string();
    RunWithPort(flasher, ImageSound(flasher, name, image::RecordFormat::SRecord),
                [&] { ProgramModule(flasher); });
}

}  // namespace kestrune
