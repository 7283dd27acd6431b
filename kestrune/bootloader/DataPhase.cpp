/*
 * Carries out the stages of sending an image, all working on one Flasher: its job for counts and
 * outcome, its dialog for the log, its link for the exchanges. The blocks are counted first, then
 * the handshake runs and the image is opened, and only then can lines be sent. A false or empty
 * result means that the run's end is already recorded, so the caller must not report it to the
 * operator again.
 */
#include "kestrune/bootloader/DataPhase.h"

#include <cstring>

#include "kestrune/bootloader/Progress.h"
#include "kestrune/bootloader/Protocol.h"
#include "kestrune/bootloader/Verify.h"
#include "kestrune/image/ImageFile.h"
#include "kestrune/serial/SerialLink.h"
#include "platform/Clock.h"
#include "platform/ShutdownRequest.h"

namespace kestrune {

using namespace protocol;

void FailRun(Flasher& flasher, const char* logText, outcome::Kind failure) {
    // A step that a stop cut short did not fail: the operator would read "Write fail!" as
    // a board gone wrong.
    if (platform::ShutdownRequested()) return runs::StopRun(flasher.job, flasher.dialog);
    runs::FailDataPhase(flasher.job, flasher.dialog, logText, failure, flasher.link.DeviceLost());
}

void SendFinishOnce(Flasher& flasher) {
    char reply[SerialLink::kReplySize];
    std::memset(reply, 0, sizeof reply);
    flasher.link.TransactLine(kFinish, reply, flasher.job.replyTimeoutMs);
}

bool PrepareNonEmptyImage(Flasher& flasher, const char* emptyText) {
    PrepareImage(flasher.job, flasher.dialog);
    if (flasher.job.totalBlocks == 0) {
        flasher.dialog.LogError(emptyText);
        FailJob(flasher.job, outcome::ImageRefused(outcome::ImageReason::Empty));
        SendFinishOnce(flasher);
        return false;
    }
    return true;
}

std::optional<HandshakeResult> ConnectAndOpenImage(Flasher& flasher,
                                                   const HandshakeParameters& parameters,
                                                   image::ImageLines& image) {
    const HandshakeResult handshake = RunHandshake(flasher, parameters);
    if (handshake.state < 3) {
        ReportConnectFail(flasher);
        return std::nullopt;
    }
    // Reached also when the bootloader reported state 3 or more at once, in which case no
    // BeginErase came before it.
    EndErase(flasher);
    if (!image.Open(flasher.job.imagePath)) {
        // The device is erased and waits for data: say so rather than end in silence.
        FailRun(flasher, kImageOpenFail, outcome::Kind::ImageReadFail);
        return std::nullopt;
    }
    return handshake;
}

bool ResumePointTrusted(Flasher& flasher, int resumeLine, uint32_t imageBlocks, Notation notation,
                        const char* blocksName) {
    if (resumeLine <= 0 || static_cast<uint32_t>(resumeLine) <= imageBlocks) return true;
    // The MCU bootloader writes its line numbers in hexadecimal: shown as it wrote it.
    const std::string reported =
        notation == Notation::Hexadecimal
            ? Format("%04X (line %d)", static_cast<unsigned>(resumeLine), resumeLine)
            : std::to_string(resumeLine);
    FailRun(flasher,
            Format(kResumeNotTrusted, reported.c_str(), static_cast<unsigned>(imageBlocks),
                   blocksName)
                .c_str(),
            outcome::Kind::ResumeNotTrusted);
    return false;
}

bool SendDataLine(Flasher& flasher, image::ImageLines& image, const char* commandFormat,
                  const char* ackFormat, int32_t number, const std::string& line) {
    const std::string command = Format(commandFormat, number, line.c_str());
    // The line number goes to both formats, so the awaited answer can name the very line just
    // sent.
    const std::string ack = Format(ackFormat, number);
    if (!flasher.link.ExpectReply(command.c_str(), ack.c_str(), flasher.job.replyTimeoutMs)) {
        image.Close();
        FailRun(flasher, kWriteFail, outcome::Kind::WriteFail);
        return false;
    }
    // Takes the line's own number, not a count of lines sent, so a resumed run's progress includes
    // the lines the device already held.
    ReportWrittenBlock(flasher, static_cast<uint32_t>(number));
    return true;
}

bool VerifyImageSum(Flasher& flasher, uint16_t imageSum, image::ImageLines& image,
                    outcome::UnverifiedReason& unconfirmed) {
    flasher.dialog.LogLine(kVerifying);
    // The whole checksum exchange runs while the arguments are evaluated, so it falls between the
    // kVerifying line and the verdict.
    if (runs::LogSumVerdict(flasher.dialog, VerifyDeviceChecksum(flasher, imageSum), kVerifyOk,
                            unconfirmed)) {
        return true;
    }
    image.Close();
    platform::SleepMs(50);
    FailRun(flasher, kVerifyFail, outcome::Kind::VerifyFail);
    return false;
}

bool EndStepReached(Flasher& flasher, const char* command, const char* expectedPrefix) {
    if (EndStepDelivered(flasher, command, expectedPrefix, kFinishAttempts)) return true;
    // The outcome is the same as for a data line without acknowledgement; the log text tells the
    // two apart.
    FailRun(flasher, runs::kFinishNotDelivered, outcome::Kind::WriteFail);
    return false;
}

bool CloseReadImage(Flasher& flasher, image::ImageLines& image) {
    // Taken before Close, so that the answer does not depend on what closing does to the reader's
    // state.
    const bool readFailed = image.Failed();
    image.Close();
    if (readFailed) {
        FailRun(flasher, kImageReadFail, outcome::Kind::ImageReadFail);
        return false;
    }
    return true;
}

}  // namespace kestrune
