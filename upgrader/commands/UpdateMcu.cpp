#include "upgrader/commands/UpdateMcu.h"

#include <optional>

#include "image/ImageCheck.h"
#include "image/ImageHold.h"
#include "upgrader/bootloader/DetectProtocol.h"
#include "upgrader/bootloader/ImageInfo.h"
#include "upgrader/bootloader/McuProtocol.h"
#include "upgrader/bootloader/Protocol.h"
#include "upgrader/commands/StartJob.h"
#include "upgrader/serial/Connect.h"
#include "upgrader/serial/Serial.h"

namespace upgrader {
namespace {

using namespace protocol;

// Which image the job takes follows from the protocol the unit speaks, and only the unit
// can tell that. What is known before the port opens is refused there: when neither image
// could be flashed, no answer of the unit can help, and the unit hears nothing. The
// refusal speaks of an image that is there rather than of one that is missing.
bool EitherImageFlashable(Upgrader& upgrader) {
    UpgradeState& state = upgrader.state;
    ImagePathFor(state, kMcuNewImageName);
    const image::ImageVerdict newImage = CheckImage(state, image::RecordFormat::SRecord);
    ImagePathFor(state, kMcuOldImageName);
    const image::ImageVerdict oldImage = CheckImage(state, image::RecordFormat::SRecord);
    const auto none = outcome::ImageReason::None;
    if (newImage.refusal == none || oldImage.refusal == none) return true;
    const bool toldOfNew = newImage.refusal != outcome::ImageReason::Missing ||
                           oldImage.refusal == outcome::ImageReason::Missing;
    const char* name = toldOfNew ? kMcuNewImageName : kMcuOldImageName;
    ImagePathFor(state, name);
    RefuseImage(upgrader, name, toldOfNew ? newImage : oldImage);
    return false;
}

}  // namespace

void OnUpdateMcu(Upgrader& upgrader, runs::JobThread& jobThread) {
    DialogOps& dialog = upgrader.dialog;
    UpgradeState& state = upgrader.state;
    SerialPort& port = upgrader.serialPort;
    // A second job would reopen the running job's port under it and mix two runs' lines.
    if (jobThread.Running()) {
        dialog.LogLine(kJobRunning);
        return;
    }
    if (!BeginCommand(upgrader, kConfirmMcu, kUpdateMcuCaption)) return;
    // The images are read once, for the checks here and the job's sending (StartJob holds
    // them on).
    const image::ImageHold hold;
    state.jobKind = JobKind::UpdateMcu;
    // A protocol given beforehand names its image at once: only that one need be sound.
    const std::optional<ProtocolVariant> given = state.givenMcuProtocol;
    const char* givenImage =
        given == ProtocolVariant::LegacyProtocol ? kMcuOldImageName : kMcuNewImageName;
    if (given) ImagePathFor(state, givenImage);
    if (given ? !ImageFlashable(upgrader, givenImage, image::RecordFormat::SRecord)
              : !EitherImageFlashable(upgrader)) {
        return;
    }
    ConnectDevice(upgrader);
    if (!port.IsOpen()) return;

    // The detection costs a legacy unit about 32 s of numbered probes.
    const int detected = !given ? DetectProtocol(upgrader, JobKind::UpdateMcu)
                         : *given == ProtocolVariant::LegacyProtocol ? 0
                                                                     : 1;
    if (detected < 0) {
        FailJob(state, outcome::Kind::VersionDetectFail);
        dialog.MessageBox(kVersionDetectFail, kUpdateMcuCaption);
        port.Close();
        return;
    }
    const bool legacy = detected == 0;
    state.protocolVariant =
        legacy ? ProtocolVariant::LegacyProtocol : ProtocolVariant::NumberedProtocol;
    const char* imageName = legacy ? kMcuOldImageName : kMcuNewImageName;
    ImagePathFor(state, imageName);
    // The other image may have been the sound one: this one is refused now, after the
    // probes (which change nothing on the device) and before anything that does. An image
    // with nothing to program (all records inside the bootloader's own window) would have
    // the flash erased and left blank.
    if (!ImageFlashable(upgrader, imageName, image::RecordFormat::SRecord)) {
        port.Close();
        return;
    }
    LoadImageInfo(upgrader);
    if (!state.imageLoaded.load()) {
        state.outcome.Set(outcome::ImageRefused(outcome::ImageReason::Unreadable));
        dialog.MessageBox(kCannotOpenFile, "");
        port.Close();
        return;
    }
    if (!port.IsOpen()) return;

    StartJob(upgrader, jobThread, kUpdateMcuBanner);
}

}  // namespace upgrader
