/*
 * Runs a whole DSP update: handshake, resume check, then the image line by line, and last the
 * finish command. ImageWalk turns each line into a step with its number, and at the check line
 * also the sum to compare before that line goes out. Each line must be acknowledged before the
 * next is read, and a failure returns before the finish command is sent.
 */
#include "upgrader/bootloader/ProgramDsp.h"

#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/ShutdownRequest.h"
#include "upgrader/bootloader/ImageInfo.h"
#include "upgrader/bootloader/ImageWalk.h"
#include "upgrader/bootloader/NumberedProtocol.h"
#include "upgrader/bootloader/Progress.h"
#include "upgrader/bootloader/Protocol.h"

namespace upgrader {
namespace {

using namespace protocol;

constexpr uint32_t kVerifyFailWaitMs = 50;

}  // namespace

void ProgramDspImage(Upgrader& upgrader) {
    UpgradeState& state = upgrader.state;
    DialogOps& dialog = upgrader.dialog;
    const HandshakeResult handshake = RunHandshake(upgrader, JobKind::UpdateDsp);
    if (!handshake.reached) return;
    EndErase(upgrader);
    if (!ResumePointTrusted(upgrader, handshake.resumeLine, kImageLines)) return;

    image::ImageLines file;
    if (!OpenRunImage(upgrader, file)) return;
    // A negative number cast straight to unsigned would turn huge and skip every line.
    const uint32_t resumeLine =
        handshake.resumeLine > 0 ? static_cast<uint32_t>(handshake.resumeLine) : 0;
    ImageWalk walk(ImageKind::Dsp);
    outcome::UnverifiedReason unconfirmed = outcome::UnverifiedReason::None;
    std::string line;
    while (file.Next(line)) {
        line += '\r';
        const image::ImageStep step = walk.Take(line);
        const uint32_t number = step.number;
        // The sum is not asked at a line the unit holds: what it kept of another image
        // would pass unchecked.
        if (number <= resumeLine) {
            if (step.verifyBefore) unconfirmed = outcome::UnverifiedReason::ResumedPastCheck;
            continue;
        }
        if (platform::ShutdownRequested()) return;

        if (step.verifyBefore) {
            dialog.LogLine(kVerifying);
            const image::SumVerdict verdict =
                VerifyDeviceChecksum(upgrader, step.askedSum, kNumberedVerifyCycles,
                                     kNumberedVerifyReads, state.replyTimeoutMs.load());
            if (!runs::LogSumVerdict(dialog, verdict, kVerifyOk, unconfirmed)) {
                file.Close();
                platform::SleepMs(kVerifyFailWaitMs);
                FailRun(upgrader, kVerifyFail, outcome::Kind::VerifyFail);
                return;
            }
        }

        const std::string numberText = BlockNumberText(number);
        if (!ExpectPrefix(upgrader, kDataPrefix + numberText + line, kAckPrefix + numberText)) {
            file.Close();
            if (platform::ShutdownRequested()) return;  // Exit: nobody is left to tell
            FailRun(upgrader, kWriteFail, outcome::Kind::WriteFail);
            dialog.MessageBox(kReflashFault, "");
            return;
        }
        ReportWrittenBlock(upgrader, number);
    }
    // Next also ends the loop on a read error, so this test must come before the finish command,
    // or a partly sent image would be finished as complete.
    if (file.Failed()) {
        FailRun(upgrader, kImageReadFail, outcome::Kind::ImageReadFail);
        return;
    }
    file.Close();
    if (!EndStepReached(upgrader, kDspFinish, kDspFinishReply)) return;
    FinishRun(upgrader, unconfirmed);
}

}  // namespace upgrader
