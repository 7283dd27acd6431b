/*
 * Programs a module from the S2 records outside the excluded window, numbering only those records.
 * The image is checked and counted before the port is used for the handshake, then read again for
 * the data phase. Counting and walking share IsModuleBlock, so the total and the block numbers
 * agree for the same file.
 */
#include "kestrune/bootloader/DataPhase.h"
#include "kestrune/bootloader/Handshake.h"
#include "kestrune/bootloader/ImagePrograms.h"
#include "kestrune/bootloader/ImageRecords.h"
#include "kestrune/bootloader/ImageWalk.h"
#include "kestrune/bootloader/Progress.h"
#include "kestrune/bootloader/Protocol.h"
#include "kestrune/bootloader/Verify.h"
#include "kestrune/image/ImageFile.h"

namespace kestrune {

using namespace protocol;

uint32_t CountModuleBlocks(const std::string& path) {
    image::ImageLines image;
    // An image that cannot be opened counts as 0, the same as one without blocks, so ProgramModule
    // tests readability first to report the right reason.
    if (!image.Open(path)) return 0;
    uint32_t blocks = 0;
    std::string line;
    while (image.Next(line)) {
        if (IsModuleBlock(line)) ++blocks;
    }
    return blocks;
}

void ProgramModule(Flasher& flasher) {
    JobState& job = flasher.job;
    PrepareImage(job, flasher.dialog);
    if (!image::ImageReadable(job.imagePath)) {
        flasher.dialog.LogError(kImageOpenFail);
        FailJob(job, outcome::ImageRefused(outcome::ImageReason::Unreadable));
        return;
    }
    const uint32_t blocks = CountModuleBlocks(job.imagePath);
    if (blocks == 0) {
        flasher.dialog.LogError(kImageEmpty);
        FailJob(job, outcome::ImageRefused(outcome::ImageReason::Empty));
        return;
    }
    // Only DSP and MCU jobs have their lines counted; a module run of another job kind
    // counts its records here, so that the progress has something to measure against.
    if (job.totalBlocks == 0) {
        job.totalBlocks = blocks;
        flasher.dialog.SetTotalBlocksText(std::to_string(blocks));
    }

    image::ImageLines image;
    const auto connected =
        ConnectAndOpenImage(flasher, ModuleHandshake(job.targetIndex + 1), image);
    if (!connected) return;
    const HandshakeResult& handshake = *connected;
    // Compared with blocks rather than job.totalBlocks, which may already hold a count made
    // earlier and is then left alone.
    if (!ResumePointTrusted(flasher, handshake.resumeLine, blocks, Notation::Decimal,
                            kImageBlocks)) {
        return;
    }
    // Must follow the handshake, whose steps use far longer time-outs, such as 8000 ms for the
    // start. It applies to the sum request as well as to the data lines.
    job.replyTimeoutMs = 500;
    ImageWalk walk(ImageKind::Module);
    outcome::UnverifiedReason unconfirmed = outcome::UnverifiedReason::None;
    std::string line;
    while (image.Next(line)) {
        // A line that is no block leaves the number unchanged, so it carries the number of the
        // block before it.
        const image::ImageStep step = walk.Take(line);
        const auto blockNumber = static_cast<int32_t>(step.number);
        // The block at the resume point is still checked; one before it never is.
        if (blockNumber < handshake.resumeLine) {
            if (step.verifyBefore) unconfirmed = outcome::UnverifiedReason::ResumedPastCheck;
            continue;
        }

        // With resumeLine 40, a verification record numbered 40 is checked here but not sent
        // again; numbered 39, it was skipped above and the run ends unconfirmed.
        if (step.verifyBefore && !VerifyImageSum(flasher, step.askedSum, image, unconfirmed)) {
            ExpectReplyRepeated(flasher, kModuleEnd, kModuleEndReply, kFinishAttempts);
            return;
        }
        // Without the step.block test, an excluded record after block 41 would be sent as a second
        // block 41.
        if (step.block && blockNumber > handshake.resumeLine) {
            if (!SendDataLine(flasher, image, kDecimalData, kDecimalAck, blockNumber, line)) return;
        }
    }
    if (!CloseReadImage(flasher, image)) return;
    if (!EndStepReached(flasher, kModuleEnd, kModuleEndReply)) return;
    FinishRun(flasher, unconfirmed);
}

}  // namespace kestrune
