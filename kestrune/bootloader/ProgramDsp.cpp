/*
 * Programs a DSP image: prepare it, connect, check the resume point, send the lines, then finish.
 * ImageWalk sees every line, sent or skipped, because numbers and sum both depend on the lines
 * before. A failed step returns before FinishRun.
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

void ProgramDsp(Flasher& flasher) {
    JobState& job = flasher.job;
    if (!PrepareNonEmptyImage(flasher, kDspImageEmpty)) return;

    image::ImageLines image;
    const auto connected =
        ConnectAndOpenImage(flasher, DspHandshake(job.targetIndex + 1), image);
    if (!connected) return;
    const HandshakeResult& handshake = *connected;
    if (!ResumePointTrusted(flasher, handshake.resumeLine, job.totalBlocks, Notation::Decimal,
                            kImageLines)) {
        return;
    }
    ImageWalk walk(ImageKind::Dsp);
    outcome::UnverifiedReason unconfirmed = outcome::UnverifiedReason::None;
    std::string line;
    while (image.Next(line)) {
        const image::ImageStep step = walk.Take(line);
        const auto lineNumber = static_cast<int32_t>(step.number);
        // Lines the device already holds still count in the sum. Its sum is not asked at
        // a line it holds: what it kept of another image would pass unchecked.
        if (lineNumber <= handshake.resumeLine) {
            if (step.verifyBefore) unconfirmed = outcome::UnverifiedReason::ResumedPastCheck;
            continue;
        }

        // askedSum covers the data lines before this one, which must not be sent until the
        // device's sum has been dealt with. On a failure the finish command still goes out, with a
        // shorter time-out, and its result does not change the outcome here.
        if (step.verifyBefore && !VerifyImageSum(flasher, step.askedSum, image, unconfirmed)) {
            job.replyTimeoutMs = 1000;
            RunFinishExchange(flasher);
            return;
        }

        if (!SendDataLine(flasher, image, kDecimalData, kDecimalAck, lineNumber, line)) return;
    }
    if (!CloseReadImage(flasher, image)) return;
    job.replyTimeoutMs = 2000;
    if (!EndStepReached(flasher, kFinish, kFinishReply)) return;
    FinishRun(flasher, unconfirmed);
}

}  // namespace kestrune
