#include "upgrader/bootloader/UpgradeJob.h"

#include <string>

#include "image/ImageCheck.h"
#include "upgrader/bootloader/ImageInfo.h"
#include "upgrader/bootloader/LegacyMcu.h"
#include "upgrader/bootloader/ProgramMcu.h"
#include "upgrader/bootloader/Protocol.h"
#include "upgrader/serial/Connect.h"

namespace upgrader {
namespace {

using namespace protocol;

const std::string kBlankLine(50, ' ');

}  // namespace

void OnUpgradeMainUnit(Upgrader& upgrader, JobRunner& runner) {
    DialogOps& dialog = upgrader.dialog;
    UpgradeState& state = upgrader.state;
    state.outcome.Clear();
    state.deviceChecksumRead = false;
    if (!dialog.AskYesNo(kConfirmUpdate, kConfirmUpdateCaption)) {
        FailJob(state, outcome::Kind::NotConfirmed);
        return;
    }
    if (dialog.SelectedPort().empty()) {
        state.outcome.Set(outcome::Kind::PortRefused);
        dialog.MessageBox(kNoSerialInterface, "");
        return;
    }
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

    StartJob(upgrader, runner, kUpdatingBanner);
}

void StartJob(Upgrader& upgrader, JobRunner& runner, const std::string& banner) {
    DialogOps& dialog = upgrader.dialog;
    for (const std::string& line : {std::string(" "), std::string(" "), kBlankLine, banner,
                                    kBlankLine, std::string(kConnecting)}) {
        dialog.LogLine(line);
    }
    // Before the start: a job that ends at once must not find the button still enabled
    // and leave it disabled for good.
    dialog.EnableUpgradeButton(false);
    if (!runner.Start([&upgrader] { JobThread(upgrader); })) {
        // A job started by another command still has the port; it ends its own run.
        dialog.EnableUpgradeButton(true);
    }
}

JobRoutine RoutineFor(JobKind kind, ProtocolVariant variant) {
    if (kind == JobKind::UpdateDsp && variant == ProtocolVariant::NumberedProtocol) {
        return ProgramDspImage;
    }
    if (kind == JobKind::UpdateMcu) {
        return variant == ProtocolVariant::NumberedProtocol ? ProgramMcuImage
                                                            : ProgramMcuImageLegacy;
    }
    return nullptr;
}

int JobThread(Upgrader& upgrader) {
    const JobRoutine routine =
        RoutineFor(upgrader.state.jobKind.load(), upgrader.state.protocolVariant.load());
    if (routine != nullptr) routine(upgrader);
    // A routine that gave up because the program is stopping has no outcome of its own.
    if (platform::ShutdownRequested()) upgrader.state.outcome.Set(outcome::Kind::Interrupted);
    upgrader.dialog.EnableUpgradeButton(true);
    if (upgrader.serialPort.IsOpen()) upgrader.serialPort.Close();
    return 1;
}

}  // namespace upgrader
