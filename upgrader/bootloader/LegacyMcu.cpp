#include "upgrader/bootloader/LegacyMcu.h"

#include <cstring>
#include <optional>
#include <string>

#include "image/Checksums.h"
#include "platform/Clock.h"
#include "platform/Diagnostics.h"
#include "platform/ShutdownRequest.h"
#include "upgrader/bootloader/ImageInfo.h"
#include "upgrader/bootloader/ImageWalk.h"
#include "upgrader/bootloader/McuImage.h"
#include "upgrader/bootloader/McuProtocol.h"
#include "upgrader/bootloader/Progress.h"
#include "upgrader/bootloader/Protocol.h"
#include "upgrader/serial/Serial.h"

namespace upgrader {
namespace {

using namespace protocol;

// Exit has begun, or the line has gone (a pulled adapter): no attempt can reach the
// device any more, so the remaining ones are not made (each would only fail at once).
bool Hopeless(const SerialPort& port) {
    return platform::ShutdownRequested() || !port.IsOpen() || port.Lost();
}

bool BeginsWith(std::string_view text, std::string_view prefix) {
    return !prefix.empty() && text.substr(0, prefix.size()) == prefix;
}

bool BeginsWithAny(std::string_view text, const ReplyBeginnings& accepted) {
    for (std::string_view prefix : accepted) {
        if (BeginsWith(text, prefix)) return true;
    }
    return false;
}

// The connect steps of the legacy bootloader, in order; each one is ExpectAnyOfRepeated.
enum class StepThen { Nothing, BeginErase, EndErase };
struct ConnectStep {
    const char* command;
    ReplyBeginnings accepted;
    StepThen then;
};
constexpr uint32_t kLegacyEraseTimerMs = 32;
constexpr ConnectStep kConnectTable[] = {
    {kLegacyIdentify, {kLegacyIdentified, kLegacyEraseReady, kLegacyErased}, StepThen::Nothing},
    {kLegacyConnect, {kLegacyEraseReady, kLegacyErased, {}}, StepThen::BeginErase},
    {kLegacyErase, {kLegacyErased, {}, {}}, StepThen::EndErase},
    {kLegacyStart, {kLegacyStarted, {}, {}}, StepThen::Nothing},
};

// The original wrote these to the debugger output, which nobody sees unless a debugger
// listens; here they join the wire trace, so that a terminal does not fill with a line
// every 10 ms of a silent device's wait.
void Debug(const std::string& text) {
    if (platform::WireTraceEnabled()) platform::DebugOutput(text);
}

bool Connect(Upgrader& upgrader) {
    for (const ConnectStep& step : kConnectTable) {
        if (!ExpectAnyOfRepeated(upgrader, step.command, step.accepted)) {
            FailJob(upgrader.state, outcome::Kind::NoAnswer);
            upgrader.dialog.LogError(kConnectFail);
            return false;
        }
        if (step.then == StepThen::BeginErase) BeginErase(upgrader, kLegacyEraseTimerMs);
        if (step.then == StepThen::EndErase) EndErase(upgrader);
    }
    return true;
}

// After a record's time ran out: drops what the device says until the line has been quiet
// for quietMs, so that an answer on its way is not read as the answer to the record sent
// next. A device that never stops talking is given up on after a few such spans.
void AwaitQuiet(SerialPort& port, uint32_t quietMs) {
    const uint32_t start = platform::TickMs();
    while (platform::TickMs() - start < kLegacyMostQuietSpans * quietMs) {
        port.PurgeInput();
        if (port.AwaitInput(quietMs) != SerialPort::Input::Arrived) break;
    }
    port.PurgeInput();
}

}  // namespace

bool ExpectAnyOf(Upgrader& upgrader, const std::string& command, const ReplyBeginnings& accepted) {
    SerialPort& port = upgrader.serialPort;
    if (!port.Write(command)) {
        port.PurgeInput();
        return false;
    }
    Debug(command + "\n");
    PolledReplies replies(port, kLegacyReads, upgrader.state.pollTimeoutMs.load(),
                          kLegacyReplySize);
    while (!platform::ShutdownRequested()) {
        const std::optional<std::string> reply = replies.Next();
        if (!reply) break;
        if (BeginsWithAny(*reply, accepted)) {
            port.PurgeInput();
            return true;
        }
        Debug(std::string("\n") + kRxBuffer + platform::EscapeBytes(reply->data(), reply->size()));
    }
    port.PurgeInput();
    return false;
}

bool ExpectAnyOfRepeated(Upgrader& upgrader, const std::string& command,
                         const ReplyBeginnings& accepted, const std::string& shownAs) {
    const uint32_t attemptMs = kLegacyReads * upgrader.state.pollTimeoutMs.load();
    for (int attempt = 0; attempt < kLegacyRepeats; ++attempt) {
        if (Hopeless(upgrader.serialPort)) return false;
        if (!shownAs.empty())
            upgrader.dialog.Waiting(shownAs, attemptMs, attempt + 1, kLegacyRepeats);
        if (ExpectAnyOf(upgrader, command, accepted)) return true;
    }
    return false;
}

bool SendLegacyLine(Upgrader& upgrader, const std::string& record) {
    SerialPort& port = upgrader.serialPort;
    const uint32_t pollMs = upgrader.state.pollTimeoutMs.load();
    for (int attempt = 0; attempt < kLegacyLineAttempts; ++attempt) {
        if (Hopeless(port)) return false;
        if (attempt > 0) AwaitQuiet(port, kLegacyReads * pollMs);
        if (!port.Write(record)) {
            port.PurgeInput();
            continue;
        }
        PolledReplies replies(port, kLegacyReads, pollMs);
        while (!platform::ShutdownRequested()) {
            const std::optional<std::string> reply = replies.Next();
            if (!reply) break;
            if (BeginsWith(*reply, kLegacyAccepted) || BeginsWith(*reply, kLegacyAcceptedColon)) {
                ReportWrittenBlock(upgrader, upgrader.state.writtenBlocks.load() + 1);
                port.PurgeInput();
                return true;
            }
            if (BeginsWith(*reply, kLegacyRejected) || BeginsWith(*reply, kLegacyRejectedColon)) {
                port.PurgeInput();
                return false;
            }
        }
        if (platform::ShutdownRequested()) return false;
        port.PurgeInput();
    }
    return false;
}

LegacyFinish FinishLegacy(Upgrader& upgrader) {
    SerialPort& port = upgrader.serialPort;
    bool writeRefused = false;
    // One poll per attempt; the pieces of a reply are joined across them.
    PolledReplies replies(port, 0, upgrader.state.pollTimeoutMs.load(), kLegacyReplySize);
    for (int attempt = 0; attempt < kLegacyFinishAttempts; ++attempt) {
        if (Hopeless(port)) return LegacyFinish::PortFailed;
        // A reply on its way is the answer to the "SV" already sent: read on.
        if (!replies.MidReply() && !port.Write(kLegacyFinish)) {
            writeRefused = true;
            continue;
        }
        replies.Add(1);
        const std::optional<std::string> reply = replies.Next();
        if (!reply) continue;
        if (BeginsWith(*reply, kLegacyRejected) || BeginsWith(*reply, kLegacyRejectedColon)) {
            port.PurgeInput();
            return LegacyFinish::Refused;
        }
        if (reply->size() < 2 || !BeginsWith(*reply, kLegacyFinishReply)) continue;
        // The device waits for its own "SV" back, carriage return and all: without it, it
        // may never start the firmware it holds.
        if (port.Write(reply->data(), reply->size())) return LegacyFinish::Answered;
        port.PurgeInput();
        return LegacyFinish::PortFailed;
    }
    return writeRefused || Hopeless(port) ? LegacyFinish::PortFailed : LegacyFinish::Unanswered;
}

void ProgramMcuImageLegacy(Upgrader& upgrader) {
    UpgradeState& state = upgrader.state;
    if (!Connect(upgrader)) return;

    image::ImageLines file;
    if (!OpenRunImage(upgrader, file)) return;
    ImageWalk walk(ImageKind::McuLegacy);
    outcome::UnverifiedReason unconfirmed = outcome::UnverifiedReason::None;
    std::string line;
    while (file.Next(line)) {
        if (platform::ShutdownRequested()) return;
        const image::ImageStep step = walk.Take(line);
        // Tested on every line, block or not.
        if (step.verifyBefore &&
            !VerifyMcuSum(upgrader, file, step.askedSum, kLegacyVerifyCycles, kLegacyVerifyReads,
                          state.pollTimeoutMs.load(), unconfirmed)) {
            return;
        }
        if (!step.block) continue;
        if (!SendLegacyLine(upgrader, line + '\r')) {
            ReportWriteFail(upgrader, file);
            return;
        }
    }
    if (!CloseMcuImage(upgrader, file)) return;
    // An answer that came after its record's time makes every later one late as well: a
    // refusal met here is a record's, and the device lacks it.
    const LegacyFinish finish = FinishLegacy(upgrader);
    if (finish == LegacyFinish::Refused) {
        ReportWriteFail(upgrader, file);
        return;
    }
    if (!EndStepReached(upgrader, finish == LegacyFinish::PortFailed ? EndStep::PortFailed
                                                                     : EndStep::Unanswered)) {
        return;
    }
    FinishRun(upgrader, unconfirmed);
}

}  // namespace upgrader
