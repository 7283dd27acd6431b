#include "upgrader/bootloader/ProgramMcu.h"

#include <cstring>
#include <string>

#include "image/Checksums.h"
#include "image/ImageCheck.h"
#include "platform/Clock.h"
#include "upgrader/bootloader/ImageInfo.h"
#include "upgrader/bootloader/LegacyMcu.h"
#include "upgrader/bootloader/McuImage.h"
#include "upgrader/bootloader/McuProtocol.h"
#include "upgrader/bootloader/NumberedProtocol.h"
#include "upgrader/bootloader/Progress.h"
#include "upgrader/bootloader/Protocol.h"
#include "upgrader/bootloader/UpgradeJob.h"
#include "upgrader/serial/Connect.h"

namespace upgrader {
namespace {

using namespace protocol;

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// One pass of the numbered probe: true when it ended on an "ST" reply. Any other reply
// makes result -1 again; a failed write or a missing reply leaves it as it is.
bool NumberedProbePass(Upgrader& upgrader, int& result) {
    for (int attempt = 0; attempt < kDetectAttempts; ++attempt) {
        if (platform::ShutdownRequested()) return false;
        char reply[kDetectBufferSize];
        if (!Exchange(upgrader, kMcuIdentify, reply, sizeof reply)) continue;
        if (StartsWith(reply, kStatePrefix)) {
            result = 1;
            return true;
        }
        result = -1;
    }
    return false;
}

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

int DetectProtocol(Upgrader& upgrader, JobKind /*kind*/) {
    int result = -1;
    for (int pass = 0; pass < kDetectPasses; ++pass) {
        if (!NumberedProbePass(upgrader, result)) break;
    }
    if (result == -1 && !platform::ShutdownRequested() &&
        ExpectAnyOfRepeated(upgrader, kLegacyIdentify,
                            {kLegacyIdentified, kLegacyEraseReady, kLegacyErased})) {
        result = 0;
    }
    return result;
}

void OnUpdateMcu(Upgrader& upgrader, JobRunner& runner) {
    DialogOps& dialog = upgrader.dialog;
    UpgradeState& state = upgrader.state;
    SerialPort& port = upgrader.serialPort;
    // A second job would reopen the running job's port under it and mix two runs' lines.
    if (runner.Running()) {
        dialog.LogLine(kJobRunning);
        return;
    }
    state.outcome.Clear();
    state.deviceChecksumRead = false;
    if (!dialog.AskYesNo(kConfirmMcu, kUpdateMcuCaption)) {
        FailJob(state, outcome::Kind::NotConfirmed);
        return;
    }
    if (dialog.SelectedPort().empty()) {
        state.outcome.Set(outcome::Kind::PortRefused);
        dialog.MessageBox(kNoSerialInterface, "");
        return;
    }
    state.jobKind = JobKind::UpdateMcu;
    if (!EitherImageFlashable(upgrader)) return;
    ConnectDevice(upgrader);
    if (!port.IsOpen()) return;

    const int detected = DetectProtocol(upgrader, JobKind::UpdateMcu);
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

    StartJob(upgrader, runner, kUpdateMcuBanner);
}

void ProgramMcuImage(Upgrader& upgrader) {
    UpgradeState& state = upgrader.state;
    const HandshakeResult handshake = RunHandshake(upgrader, JobKind::UpdateMcu);
    if (!handshake.reached) return;
    EndErase(upgrader);

    image::ImageLines file;
    if (!OpenRunImage(upgrader, file)) return;
    const uint32_t resumeLine =
        handshake.resumeLine > 0 ? static_cast<uint32_t>(handshake.resumeLine) : 0;
    uint16_t sum = 0;
    uint32_t number = 0;
    std::string line;
    while (file.Next(line)) {
        if (!IsMcuBlock(line)) continue;  // neither counted, summed nor sent
        const bool verifyLine = IsMcuVerifyLine(line);
        if (!verifyLine) sum = image::AddToImageSum(sum, image::SRecordChecksum(line));
        line += '\r';
        ++number;
        // The check runs from block resumeLine on, the sending only above it.
        if (number < resumeLine) continue;
        if (platform::ShutdownRequested()) return;

        if (verifyLine && !VerifyMcuSum(upgrader, file, sum, kNumberedVerifyCycles,
                                        kNumberedVerifyReads, state.replyTimeoutMs.load())) {
            return;
        }
        if (number == resumeLine) continue;
        const std::string numberText = BlockNumberText(number);
        if (!ExpectPrefix(upgrader, kDataPrefix + numberText + line, kAckPrefix + numberText)) {
            ReportWriteFail(upgrader, file);
            return;
        }
        ReportWrittenBlock(upgrader, number);
    }
    if (!CloseMcuImage(upgrader, file)) return;
    ExpectPrefix(upgrader, kMcuFinish, kMcuFinishReply);
    FinishRun(upgrader);
}

}  // namespace upgrader
