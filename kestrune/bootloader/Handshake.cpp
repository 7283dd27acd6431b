/*
 * Leads the bootloader to the state in which data may be sent, as a state machine over
 * HandshakeResult.state. IdentifyBootloader finds where the device stands, and RunHandshake then
 * erases and starts it, one step a pass, beginning at the reported state: a device at 2 is not
 * erased again, and one at 3 keeps its resume line. The reply time-outs are left in the job, where
 * later exchanges read them.
 */
#include "kestrune/bootloader/Handshake.h"

#include <cstring>

#include "image/StartsWith.h"
#include "kestrune/bootloader/Progress.h"
#include "kestrune/bootloader/Protocol.h"
#include "kestrune/serial/SerialLink.h"
#include "platform/Clock.h"
#include "platform/Diagnostics.h"

namespace kestrune {
namespace {

using namespace protocol;

using image::StartsWith;

}  // namespace

HandshakeResult IdentifyBootloader(Flasher& flasher, const std::string& command,
                                   Notation notation) {
    char reply[SerialLink::kReplySize];
    for (int attempt = 0; attempt < kIdentifyAttempts; ++attempt) {
        std::memset(reply, 0, sizeof reply);
        const std::size_t length =
            flasher.link.TransactLine(command.c_str(), reply, flasher.job.replyTimeoutMs);
        const IdentifyReading reading = ReadIdentifyReply(reply, length, notation);
        if (reading.kind == IdentifyReading::Identified) {
            if (notation == Notation::Hexadecimal) {
                platform::DebugOutput(std::string("bootloader identification: ") + reply);
            }
            return reading.result;
        }
        // A greeting means that the answer is still to come, so the next line is read without
        // sending the command again. If that line is no identification, the attempt ends like a
        // silent one.
        if (reading.kind == IdentifyReading::Greeting) {
            std::memset(reply, 0, sizeof reply);
            const std::size_t next =
                flasher.link.ReadLine(reply, sizeof reply, flasher.job.replyTimeoutMs);
            if (next > 0 && StartsWith(reply, kStatePrefix)) {
                return ParseIdentifyReply(reply, notation);
            }
        }
        // A gone device answers no second attempt; the job reports it at once.
        if (flasher.link.DeviceLost()) break;
        // The wait follows the last attempt too: two unanswered attempts add 2 * 2000 = 4000 ms to
        // their reply time-outs.
        platform::SleepMs(kIdentifyRetryWaitMs);
    }
    return {};
}

HandshakeResult RunHandshake(Flasher& flasher, const HandshakeParameters& p) {
    JobState& job = flasher.job;
    HandshakeResult result;
    // A failed step leaves the state as it was, and the next pass repeats it. A full run needs
    // three steps, so six passes leave room for three failures: silence, identified, erase
    // refused, erased, started takes five.
    for (int pass = 0; pass < kHandshakePasses && result.state < 3 && !flasher.link.DeviceLost();
         ++pass) {
        switch (result.state) {
            case 0:
                job.replyTimeoutMs = p.identifyTimeoutMs;
                result = IdentifyBootloader(flasher, p.addressedIdentify, p.notation);
                // Only 0 stands for no usable answer; a negative state is an answer, so the plain
                // command is not sent after it.
                if (result.state == 0 && !p.plainIdentify.empty()) {
                    result = IdentifyBootloader(flasher, p.plainIdentify, p.notation);
                }
                if (p.postIdentifyTimeoutMs) job.replyTimeoutMs = *p.postIdentifyTimeoutMs;
                break;
            case 1:
                job.replyTimeoutMs = p.eraseTimeoutMs;
                if (flasher.link.ExpectReply(p.eraseCommand.c_str(), kErasedReply,
                                             job.replyTimeoutMs)) {
                    result.state = 2;
                    // Nothing survives the erase: a number that came with a state below 3
                    // must not make the run skip lines the flash no longer holds.
                    result.resumeLine = 0;
                    BeginErase(flasher, p.eraseTimerPeriodMs);
                }
                if (p.postEraseTimeoutMs) job.replyTimeoutMs = *p.postEraseTimeoutMs;
                break;
            case 2:
                if (p.startTimeoutMs) job.replyTimeoutMs = *p.startTimeoutMs;
                if (flasher.link.ExpectReply(p.startCommand.c_str(), kStartedReply,
                                             job.replyTimeoutMs)) {
                    result.state = 3;
                }
                break;
            default:  // a negative state: the bootloader is in no state we can lead on from
                break;
        }
    }
    if (p.afterHandshakeTimeoutMs) job.replyTimeoutMs = *p.afterHandshakeTimeoutMs;
    return result;
}

void ReportConnectFail(Flasher& flasher) {
    FailJob(flasher.job, outcome::Kind::NoAnswer);
    // RunHandshake stops early on a lost device, so the link is asked again here to tell that from
    // used-up passes.
    runs::TellCause(flasher.job, flasher.link.DeviceLost() ? "the port vanished while connecting"
                                                           : "no answer from the bootloader");
    flasher.dialog.LogError(kConnectFail);
}

}  // namespace kestrune
