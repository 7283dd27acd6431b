#include "image/Checksums.h"
#include "kestrune/bootloader/Handshake.h"
#include "kestrune/bootloader/ImagePrograms.h"
#include "kestrune/bootloader/ImageReader.h"
#include "kestrune/bootloader/Protocol.h"
#include "kestrune/image/ImageFile.h"
#include "platform/Clock.h"

namespace kestrune {

using namespace protocol;

void ProgramMcu(Flasher& flasher) {
    JobState& job = flasher.job;
    PrepareImage(job, flasher.dialog);
    if (job.totalBlocks == 0) {
        flasher.dialog.LogLine(kMcuImageEmpty);
        return;
    }

    const HandshakeResult handshake = RunHandshake(flasher, McuHandshake(job.targetIndex + 1));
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
        if (IsIntelDataLine(line)) {
            imageSum = image::AddToImageSum(imageSum, image::LineChecksum(line));
        }
        if (lineNumber <= handshake.resumeLine) continue;

        const std::string command = Format(kHexData, lineNumber, line.c_str());
        const std::string ack = Format(kHexAck, lineNumber);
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
        job.progressPhase = ProgressPhase::Failed;
        flasher.dialog.LogLine(kImageReadFail);
        return;
    }

    flasher.dialog.LogLine(kVerifying);
    if (!VerifyDeviceChecksum(flasher, imageSum)) {
        platform::SleepMs(50);
        job.progressPhase = ProgressPhase::Failed;
        flasher.dialog.LogLine(kVerifyFail);
        job.replyTimeoutMs = 2000;
        ExpectReplyRepeated(flasher, kChecksumFail, kChecksumFailReply, kFinishAttempts);
        return;
    }
    flasher.dialog.LogLine(kVerifyOk);
    job.replyTimeoutMs = 2000;
    ExpectReplyRepeated(flasher, kChecksumOk, kChecksumOkReply, kFinishAttempts);
    RunFinishExchange(flasher);
    FinishRun(flasher);
}

}  // namespace kestrune
