/*
 * Programs an MCU image line by line and compares the sums once, after the last line. The verdict
 * decides the closing exchange: kChecksumFail ends the run early, while kChecksumOk must be
 * answered before kFinish is sent. FinishRun is reached only when both end steps succeed.
 */
#include "kestrune/bootloader/DataPhase.h"
#include "kestrune/bootloader/Handshake.h"
#include "kestrune/bootloader/ImagePrograms.h"
#include "kestrune/bootloader/ImageWalk.h"
#include "kestrune/bootloader/Progress.h"
#include "kestrune/bootloader/Protocol.h"
#include "kestrune/bootloader/Verify.h"

namespace kestrune {

using namespace protocol;

void ProgramMcu(Flasher& flasher) {
    JobState& job = flasher.job;
    if (!PrepareNonEmptyImage(flasher, kMcuImageEmpty)) return;

    image::ImageLines image;
    const auto connected =
        ConnectAndOpenImage(flasher, McuHandshake(job.targetIndex + 1), image);
    if (!connected) return;
    const HandshakeResult& handshake = *connected;
    if (!ResumePointTrusted(flasher, handshake.resumeLine, job.totalBlocks, Notation::Hexadecimal,
                            kImageLines)) {
        return;
    }
    ImageWalk walk(ImageKind::Mcu);
    std::string line;
    while (image.Next(line)) {
        const auto lineNumber = static_cast<int32_t>(walk.Take(line).number);
        if (lineNumber <= handshake.resumeLine) continue;

        if (!SendDataLine(flasher, image, kHexData, kHexAck, lineNumber, line)) return;
    }
    if (!CloseReadImage(flasher, image)) return;

    // Verified after the last line: the device's sum covers every line, resumed or not.
    outcome::UnverifiedReason unconfirmed = outcome::UnverifiedReason::None;
    // Sum is complete only once the loop has taken the last line; asked earlier, it would cover
    // just part of the image.
    if (!VerifyImageSum(flasher, walk.Sum(), image, unconfirmed)) {
        job.replyTimeoutMs = 2000;
        ExpectReplyRepeated(flasher, kChecksumFail, kChecksumFailReply, kFinishAttempts);
        return;
    }
    job.replyTimeoutMs = 2000;
    if (!EndStepReached(flasher, kChecksumOk, kChecksumOkReply)) return;
    if (!EndStepReached(flasher, kFinish, kFinishReply)) return;
    FinishRun(flasher, unconfirmed);
}

}  // namespace kestrune
