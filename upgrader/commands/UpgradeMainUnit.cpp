#include "upgrader/commands/UpgradeMainUnit.h"

#include <string>

#include "image/ImageCheck.h"
#include "image/ImageHold.h"
#include "upgrader/bootloader/ImageInfo.h"
#include "upgrader/bootloader/Protocol.h"
#include "upgrader/commands/StartJob.h"
#include "upgrader/serial/Connect.h"
#include "upgrader/serial/Serial.h"

namespace upgrader {

using namespace protocol;

void OnUpgradeMainUnit(Upgrader& upgrader, runs::JobThread& jobThread) {
    // The image is read once, for the check here and the job's sending (StartJob holds it on).
    const image::ImageHold hold;
    DialogOps& dialog = upgrader.dialog;
    UpgradeState& state = upgrader.state;
    if (!BeginCommand(upgrader, kConfirmUpdate, kConfirmUpdateCaption)) return;
    // Before the port opens: the baud request would already reach the device.
    ImagePathFor(state, kDspImageName);
    if (!ImageFlashable(upgrader, kDspImageName, image::RecordFormat::IntelHex)) return;
    ConnectDevice(upgrader);
    if (!upgrader.serialPort.IsOpen()) return;

    state.jobKind = JobKind::UpdateDsp;
    state.protocolVariant = ProtocolVariant::NumberedProtocol;
    LoadImageInfo(upgrader);
    if (!state.imageLoaded.load()) {
        state.outcome.Set(outcome::ImageRefused(outcome::ImageReason::Unreadable));
        dialog.MessageBox(kCannotOpenFile, "");
        upgrader.serialPort.Close();
        return;
    }
    // Nothing to program: the device is not touched, so its flash is not erased for an
    // image with no lines.
    if (state.totalBlocks.load() == 0) {
        state.outcome.Set(outcome::ImageRefused(outcome::ImageReason::Empty));
        dialog.LogError(std::string(kDspImageName) + kNoBlocks);
        upgrader.serialPort.Close();
        return;
    }
    if (!upgrader.serialPort.IsOpen()) return;

    StartJob(upgrader, jobThread, kUpdatingBanner);
}

}  // namespace upgrader
