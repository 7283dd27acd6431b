#include "image/Checksums.h"
#include "kestrune/bootloader/Handshake.h"
#include "kestrune/bootloader/ImagePrograms.h"
#include "kestrune/bootloader/ImageReader.h"
#include "kestrune/bootloader/Protocol.h"
#include "kestrune/image/ImageFile.h"
#include "platform/Clock.h"

namespace kestrune {

using namespace protocol;

void ProgramDsp(Flasher& flasher) {
    JobState& job = flasher.job;
    PrepareImage(job, flasher.dialog);
    if (job.totalBlocks == 0) {
        // Erasing the device for an image with nothing in it would leave it blank.
        flasher.dialog.LogLine(kDspImageEmpty);
        return;
    }

    const HandshakeResult handshake = RunHandshake(flasher, DspHandshake(job.targetIndex + 1));
    if (handshake.state < 3) {
        ReportConnectFail(flasher);
        return;
    }
    EndErase(flasher);

    ImageReader image;
    if (!image.Open(job.imagePath)) {
        job.progressPhase = ProgressPhase::Failed;
        flasher.dialog.LogLine(kImageOpenFail);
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

        if (verify) {
            flasher.dialog.LogLine(kVerifying);
            if (!VerifyDeviceChecksum(flasher, imageSum)) {
                image.Close();
                platform::SleepMs(50);
                job.progressPhase = ProgressPhase::Failed;
                flasher.dialog.LogLine(kVerifyFail);
                job.replyTimeoutMs = 1000;
                RunFinishExchange(flasher);
                return;
            }
            flasher.dialog.LogLine(kVerifyOk);
        }

        const std::string command = Format(kDecimalData, lineNumber, line.c_str());
        const std::string ack = Format(kDecimalAck, lineNumber);
        if (!flasher.link.ExpectReply(command.c_str(), ack.c_str())) {
            image.Close();
            job.progressPhase = ProgressPhase::Failed;
            flasher.dialog.LogLine(kWriteFail);
            return;
        }
        ReportWrittenBlock(flasher, static_cast<uint32_t>(lineNumber));
    }
    const bool readFailed = image.Failed();
    image.Close();
    if (readFailed) {
        // The rest of the image never went out: this run is not finished.
        job.progressPhase = ProgressPhase::Failed;
        flasher.dialog.LogLine(kImageReadFail);
        return;
    }
    job.replyTimeoutMs = 2000;
    RunFinishExchange(flasher);
    FinishRun(flasher);
}

}  // namespace kestrune
