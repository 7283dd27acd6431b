#include "kestrune/bootloader/FlashJob.h"

#include <filesystem>

#include "image/ImageCheck.h"
#include "image/ImageHold.h"
#include "kestrune/bootloader/DataPhase.h"
#include "kestrune/bootloader/ImagePrograms.h"
#include "kestrune/bootloader/ImageRecords.h"
#include "kestrune/bootloader/Protocol.h"
#include "kestrune/image/ImageFile.h"
#include "kestrune/serial/Ports.h"
#include "kestrune/serial/SerialLink.h"
#include "platform/Clock.h"
#include "platform/ShutdownRequest.h"

namespace kestrune {
namespace {

using namespace protocol;

// A folder of that name, or a file we may not read, is no image either: finding that out
// after the erase would leave the device blank.
bool FindImage(Flasher& flasher, const char* name) {
    return LocateImage(flasher.job, name) && image::ImageReadable(flasher.job.imagePath);
}

// The words of a refusal, in a job's own terms where it has them.
struct RefusalTexts {
    std::string missing;
    std::string folder;
    std::string unreadable;
    std::string empty;
};

std::string RefusalLine(const RefusalTexts& texts, std::string_view name,
                        const image::ImageVerdict& verdict) {
    switch (verdict.refusal) {
        case outcome::ImageReason::Missing:
            return texts.missing;
        case outcome::ImageReason::Folder:
            return texts.folder;
        case outcome::ImageReason::Unreadable:
            return texts.unreadable;
        case outcome::ImageReason::Empty:
            return texts.empty;
        case outcome::ImageReason::Damaged:
            return image::DamageText(name, *verdict.damage);
        case outcome::ImageReason::None:
            break;
    }
    return {};
}

// Before the port opens: an image that cannot be flashed (missing, a folder, unreadable,
// damaged, or with nothing to program) is refused with one line and its outcome, and the
// device hears nothing, neither the baud switch nor an "SV" to end a run that never
// began. A damaged image would even pass the device's verification, since it is sent as
// it stands and summed the same way on both ends.
bool ImageFlashable(Flasher& flasher, ImageKind kind) {
    const ImagePreflight preflight = PreflightImage(kind, flasher.job.imagePath);
    if (preflight.verdict.refusal == outcome::ImageReason::None) return true;
    flasher.dialog.LogError(preflight.refusal);
    if (const outcome::ImageReason reason = preflight.verdict.refusal;
        reason == outcome::ImageReason::Missing || reason == outcome::ImageReason::Folder ||
        reason == outcome::ImageReason::Unreadable) {
        const std::string folder =
            std::filesystem::path(flasher.job.imagePath).parent_path().string();
        flasher.dialog.LogLine(kImageLookedIn + (folder.empty() ? std::string(".") : folder));
    }
    flasher.job.outcome.Set(outcome::ImageRefused(preflight.verdict.refusal));
    return false;
}

bool SelectedImageFlashable(Flasher& flasher) {
    const JobKind kind = flasher.job.jobKind.load();
    if (kind != JobKind::UpdateDsp && kind != JobKind::UpdateMcu) return true;
    const bool dsp = kind == JobKind::UpdateDsp;
    LocateImage(flasher.job, dsp ? kDspImageName : kMcuImageName);
    return ImageFlashable(flasher, dsp ? ImageKind::Dsp : ImageKind::Mcu);
}

template <typename Body>
void RunWithPort(Flasher& flasher, bool imageFlashable, Body body) {
    if (imageFlashable) {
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

ImagePreflight PreflightImage(ImageKind kind, const std::string& path) {
    ImagePreflight preflight;
    const bool dsp = kind == ImageKind::Dsp;
    // The file given, by its own name; the dialog's images keep their fixed words.
    const std::string fixed = kind == ImageKind::Module ? "" : dsp ? kDspImageName : kMcuImageName;
    const std::string name = image::ImageName(path, fixed);
    if (kind == ImageKind::Module) {
        preflight.verdict =
            image::CheckBeforeFlashing(path, image::RecordFormat::SRecord, IsModuleBlock);
        preflight.refusal = RefusalLine({name + kImageMissing, name + kImageIsAFolder,
                                         name + kImageUnreadable, name + kImageNoBlocks},
                                        name, preflight.verdict);
        return preflight;
    }
    const bool isFixed = name == fixed;
    preflight.verdict = image::CheckBeforeFlashing(path, image::RecordFormat::IntelHex, nullptr);
    preflight.refusal =
        RefusalLine({isFixed ? (dsp ? kDspImageMissing : kMcuImageMissing) : name + kImageMissing,
                     name + kImageIsAFolder, name + kImageUnreadable,
                     isFixed ? (dsp ? kDspImageEmpty : kMcuImageEmpty) : name + kImageNoBlocks},
                    name, preflight.verdict);
    return preflight;
}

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
    // The image is read once: what the check passed is what goes out.
    const image::ImageHold hold;
    flasher.job.outcome.Clear();
    runs::ClearCause(flasher.job);
    flasher.job.deviceChecksumRead = false;
    flasher.dialog.EnableJobButtons(false);
    RunWithPort(flasher, SelectedImageFlashable(flasher), [&] { ProgramSelectedImage(flasher); });
}

void RunModuleJob(Flasher& flasher, const std::string& imagePath) {
    const image::ImageHold hold;
    flasher.job.outcome.Clear();
    runs::ClearCause(flasher.job);
    flasher.job.deviceChecksumRead = false;
    flasher.dialog.EnableJobButtons(false);
    flasher.job.imagePath = imagePath;
    RunWithPort(flasher, ImageFlashable(flasher, ImageKind::Module),
                [&] { ProgramModule(flasher); });
}

}  // namespace kestrune
