/*
 * Asks the device for its sum and carries out the closing exchanges, repeating each command a
 * limited number of times. The loops stop as soon as the link reports the device lost, and they
 * take the reply time-out from the job, so callers set replyTimeoutMs first.
 */
#include "kestrune/bootloader/Verify.h"

#include <cstring>

#include "kestrune/bootloader/IdentifyReply.h"
#include "kestrune/bootloader/Protocol.h"
#include "kestrune/serial/SerialLink.h"

namespace kestrune {

using namespace protocol;

image::SumVerdict VerifyDeviceChecksum(Flasher& flasher, uint16_t expected) {
    char reply[SerialLink::kReplySize];
    bool replySeen = false;
    bool sumReplySeen = false;
    for (int attempt = 0; attempt < kVerifyAttempts && !flasher.link.DeviceLost(); ++attempt) {
        // Cleared for each attempt so that no characters of an earlier reply remain behind a
        // shorter one.
        std::memset(reply, 0, sizeof reply);
        const std::size_t length =
            flasher.link.TransactLine(kSum, reply, flasher.job.replyTimeoutMs);
        if (length > 0) replySeen = true;
        if (const std::optional<uint16_t> value = ParseSumReply(reply, length)) {
            sumReplySeen = true;
            // Stored before the comparison, so a sum that does not match is kept in the job as
            // well. A mismatch does not end the loop; the device is asked again while attempts
            // remain.
            flasher.job.deviceChecksum = *value;
            flasher.job.deviceChecksumRead = true;
            if (*value == expected) return image::SumVerdict::Passed;
        }
    }
    // A bootloader that answers, but never with a checksum, does not know "SUM": there is
    // nothing to compare, and it is let through, unconfirmed.
    return image::SumVerdictWithoutMatch(replySeen, sumReplySeen);
}

bool ExpectReplyRepeated(Flasher& flasher, const char* command, const char* expectedPrefix,
                         int attempts) {
    for (int i = 0; i < attempts && !flasher.link.DeviceLost(); ++i) {
        if (flasher.link.ExpectReply(command, expectedPrefix, flasher.job.replyTimeoutMs))
            return true;
    }
    return false;
}

bool RunFinishExchange(Flasher& flasher) {
    return ExpectReplyRepeated(flasher, kFinish, kFinishReply, kFinishAttempts);
}

bool EndStepDelivered(Flasher& flasher, const char* command, const char* expectedPrefix,
                      int attempts) {
    // Taken before the exchange, since only failures during it count. With 2 before and 2 after, a
    // missing reply still counts as delivered; with 3 after, it does not, even if a later attempt
    // was written.
    const uint32_t writeFailures = flasher.link.WriteFailures();
    if (ExpectReplyRepeated(flasher, command, expectedPrefix, attempts)) return true;
    return !flasher.link.DeviceLost() && flasher.link.WriteFailures() == writeFailures;
}

}  // namespace kestrune
