#include "image/Checksums.h"
#include "kestrune/bootloader/DataPhase.h"
#include "kestrune/bootloader/Handshake.h"
#include "kestrune/bootloader/ImagePrograms.h"
#include "kestrune/bootloader/ImageRecords.h"
#include "kestrune/bootloader/Protocol.h"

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
    uint16_t imageSum = 0;
    int32_t lineNumber = 0;
    std::string line;
    while (image.Next(line)) {
        ++lineNumber;
        const bool verify = IsDspVerificationLine(line);
        if (!verify && IsIntelDataLine(line)) {
            imageSum = image::AddToImageSum(imageSum, image::LineChecksum(line));
        }
        // Lines the device already holds still count in the sum.
        if (lineNumber <= handshake.resumeLine) continue;

        if (verify && !VerifyImageSum(flasher, imageSum, image)) {
            job.replyTimeoutMs = 1000;
            RunFinishExchange(flasher);
            return;
        }

        if (!SendDataLine(flasher, image, kDecimalData, kDecimalAck, lineNumber, line)) return;
    }
    if (!CloseReadImage(flasher, image)) return;
    job.replyTimeoutMs = 2000;
    RunFinishExchange(flasher);
    FinishRun(flasher);
}

}  // namespace kestrune
