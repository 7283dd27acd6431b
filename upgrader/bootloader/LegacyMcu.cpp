#include "upgrader/bootloader/LegacyMcu.h"

#include <cstring>
#include <string>

#include "image/Checksums.h"
#include "platform/Clock.h"
#include "platform/System.h"
#include "upgrader/bootloader/ImageInfo.h"
#include "upgrader/bootloader/McuImage.h"
#include "upgrader/bootloader/McuProtocol.h"
#include "upgrader/bootloader/Progress.h"
#include "upgrader/bootloader/Protocol.h"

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

}  // namespace

bool ExpectAnyOf(Upgrader& upgrader, const std::string& command, const ReplyBeginnings& accepted) {
    SerialPort& port = upgrader.serialPort;
    if (!port.Write(command)) {
        port.PurgeInput();
        return false;
    }
    Debug(command + "\n");
    PolledReads reads(port, kLegacyReads, upgrader.state.pollTimeoutMs.load());
    while (reads.Left()) {
        if (platform::ShutdownRequested()) return false;
        char reply[kLegacyReadBufferSize];
        const int length = reads.ReadLine(reply, sizeof reply);
        if (length <= 0) continue;  // a piece cut by the poll is not kept here
        const std::string_view line(reply, static_cast<std::size_t>(length));
        if (BeginsWithAny(line, accepted)) {
            port.PurgeInput();
            return true;
        }
        Debug(std::string("\n") + kRxBuffer + platform::EscapeBytes(line.data(), line.size()));
    }
    port.PurgeInput();
    return false;
}

bool ExpectAnyOfRepeated(Upgrader& upgrader, const std::string& command,
                         const ReplyBeginnings& accepted) {
    for (int attempt = 0; attempt < kLegacyRepeats; ++attempt) {
        if (Hopeless(upgrader.serialPort)) return false;
        if (ExpectAnyOf(upgrader, command, accepted)) return true;
    }
    return false;
}

void JoiningBuffer::Clear() {
    text_.clear();
    overflowed_ = false;
}

void JoiningBuffer::AddPiece(std::string_view piece) {
    if (overflowed_ || text_.size() + piece.size() > kCapacity) {
        // Longer than any reply of the protocol: line noise. What was joined so far is
        // dropped, and so is the line that completes it (see Complete).
        text_.clear();
        overflowed_ = true;
        return;
    }
    text_.append(piece);
}

std::optional<std::string> JoiningBuffer::Complete(std::string_view line) {
    const bool fits = !overflowed_ && text_.size() + line.size() <= kCapacity;
    std::string reply = fits ? text_ + std::string(line) : std::string();
    Clear();
    // A joined text that does not fit in the reply buffer is no reply at all: taking the
    // part that fits could make an acceptance out of noise.
    if (!fits) return std::nullopt;
    return reply;
}

bool SendLegacyLine(Upgrader& upgrader, const std::string& record) {
    SerialPort& port = upgrader.serialPort;
    const uint32_t pollMs = upgrader.state.pollTimeoutMs.load();
    JoiningBuffer joined;
    for (int attempt = 0; attempt < kLegacyLineAttempts; ++attempt) {
        if (Hopeless(port)) return false;
        joined.Clear();
        if (!port.Write(record)) {
            port.PurgeInput();
            continue;
        }
        PolledReads reads(port, kLegacyReads, pollMs);
        while (reads.Left()) {
            if (platform::ShutdownRequested()) return false;
            char piece[kLegacyLineBufferSize];
            const int length = reads.ReadLine(piece, sizeof piece);
            if (length <= 0) {
                // The buffer keeps what came before the time-out (zero-filled after it).
                joined.AddPiece(std::string_view(piece, strnlen(piece, sizeof piece)));
                continue;
            }
            const std::optional<std::string> reply =
                joined.Complete(std::string_view(piece, static_cast<std::size_t>(length)));
            if (!reply) continue;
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
        port.PurgeInput();
    }
    return false;
}

bool FinishLegacy(Upgrader& upgrader) {
    SerialPort& port = upgrader.serialPort;
    const uint32_t pollMs = upgrader.state.pollTimeoutMs.load();
    for (int attempt = 0; attempt < kLegacyFinishAttempts; ++attempt) {
        if (Hopeless(port)) return false;
        if (!port.Write(kLegacyFinish)) continue;
        char reply[kLegacyReadBufferSize];
        const int length = port.ReadLine(reply, sizeof reply, pollMs);
        if (!BeginsWith(std::string_view(reply, strnlen(reply, sizeof reply)),
                        kLegacyFinishReply)) {
            continue;
        }
        // The device waits for its own "SV" back, carriage return and all.
        if (length >= 2 && port.Write(reply, static_cast<std::size_t>(length))) return true;
        port.PurgeInput();
        return true;
    }
    return false;
}

void ProgramMcuImageLegacy(Upgrader& upgrader) {
    UpgradeState& state = upgrader.state;
    if (!Connect(upgrader)) return;

    image::ImageLines file;
    if (!OpenRunImage(upgrader, file)) return;
    uint16_t sum = 0;
    std::string line;
    while (file.Next(line)) {
        if (platform::ShutdownRequested()) return;
        // Tested on every line, block or not.
        if (IsMcuVerifyLine(line) &&
            !VerifyMcuSum(upgrader, file, sum, kLegacyVerifyCycles, kLegacyVerifyReads,
                          state.pollTimeoutMs.load())) {
            return;
        }
        if (!IsMcuBlock(line)) continue;
        // The device sums everything it holds, the verification record included.
        sum = image::AddToImageSum(sum, image::SRecordChecksum(line));
        if (!SendLegacyLine(upgrader, line + '\r')) {
            ReportWriteFail(upgrader, file);
            return;
        }
    }
    if (!CloseMcuImage(upgrader, file)) return;
    FinishLegacy(upgrader);
    FinishRun(upgrader);
}

}  // namespace upgrader
