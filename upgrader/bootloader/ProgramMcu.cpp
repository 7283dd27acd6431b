/*
 * Programs the MCU image block by block over the serial line, resuming where the device says it
 * left off. The handshake yields the resume point, which is tested against the image before the
 * file is opened. Each line then passes through the walk, which numbers the blocks and marks where
 * the device's sum is due. The finish command goes out only after the whole file has been read and
 * closed without error.
 */
#include "upgrader/bootloader/ProgramMcu.h"

#include <cstring>
#include <string>

#include "image/Checksums.h"
#include "platform/ShutdownRequest.h"
#include "upgrader/bootloader/ImageWalk.h"
#include "upgrader/bootloader/McuImage.h"
#include "upgrader/bootloader/NumberedProtocol.h"
#include "upgrader/bootloader/Progress.h"
#include "upgrader/bootloader/Protocol.h"

namespace upgrader {

using namespace protocol;

void ProgramMcuImage(Upgrader& upgrader) {
    UpgradeState& state = upgrader.state;
    const HandshakeResult handshake = RunHandshake(upgrader, JobKind::UpdateMcu);
    if (!handshake.reached) return;
    EndErase(upgrader);
    if (!ResumePointTrusted(upgrader, handshake.resumeLine, kImageBlocks)) return;

    image::ImageLines file;
    if (!OpenRunImage(upgrader, file)) return;
    // A negative resume point becomes 0; cast directly, -1 would turn into 4294967295 and nearly
    // every block would be skipped.
    const uint32_t resumeLine =
        handshake.resumeLine > 0 ? static_cast<uint32_t>(handshake.resumeLine) : 0;
    ImageWalk walk(ImageKind::McuNumbered);
    outcome::UnverifiedReason unconfirmed = outcome::UnverifiedReason::None;
    std::string line;
    while (file.Next(line)) {
        const image::ImageStep step = walk.Take(line);
        if (!step.block) continue;  // neither counted, summed nor sent
        line += '\r';
        const uint32_t number = step.number;
        // The check runs from block resumeLine on, the sending only above it; a check
        // before the resume point is never made.
        if (number < resumeLine) {
            if (step.verifyBefore) unconfirmed = outcome::UnverifiedReason::ResumedPastCheck;
            continue;
        }
        // Leaves without an outcome; JobThread sees the same request and records Interrupted.
        if (platform::ShutdownRequested()) return;

        if (step.verifyBefore &&
            !VerifyMcuSum(upgrader, file, step.askedSum, kNumberedVerifyCycles,
                          kNumberedVerifyReads, state.replyTimeoutMs.load(), unconfirmed)) {
            return;
        }
        // With a resume point of 120, block 120 may still trigger the sum check, but 121 is the
        // first one sent.
        if (number == resumeLine) continue;
        const std::string numberText = BlockNumberText(number);
        // The number stands in both command and expected reply, so an acknowledgement for another
        // block does not match.
        if (!ExpectPrefix(upgrader, kDataPrefix + numberText + line, kAckPrefix + numberText)) {
            ReportWriteFail(upgrader, file);
            return;
        }
        ReportWrittenBlock(upgrader, number);
    }
    if (!CloseMcuImage(upgrader, file)) return;
    if (!EndStepReached(upgrader, kMcuFinish, kMcuFinishReply)) return;
    FinishRun(upgrader, unconfirmed);
}

}  // namespace upgrader
