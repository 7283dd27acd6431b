#include "upgrader/bootloader/NumberedProtocol.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "image/StartsWith.h"
#include "image/SumReply.h"
#include "platform/Clock.h"
#include "platform/ShutdownRequest.h"
#include "upgrader/bootloader/Progress.h"
#include "upgrader/bootloader/Protocol.h"
#include "upgrader/serial/Serial.h"

namespace upgrader {
namespace {

using namespace protocol;

using image::StartsWith;

// The decimal number at text, stopping at the first non-digit (0 when there is none).
// Held below a billion: a line of digits from a confused device must not overflow.
int DecimalAt(const char* text) {
    int value = 0;
    for (int digits = 0; std::isdigit(static_cast<unsigned char>(*text)) && digits < 9;
         ++digits, ++text) {
        value = value * 10 + (*text - '0');
    }
    return value;
}

// The line number that an acknowledgement "ST4_" + number carries; nothing for any other
// text.
std::optional<int> AcknowledgedLine(const char* text) {
    if (!StartsWith(text, kAckPrefix) || !std::isdigit(static_cast<unsigned char>(text[4]))) {
        return std::nullopt;
    }
    return DecimalAt(text + 4);
}

// Sets the reply time-out for one step and puts it back to 8000 when the step is done,
// whichever way it ends.
class ReplyTimeout {
  public:
    ReplyTimeout(UpgradeState& state, uint32_t timeoutMs) : state_(state) {
        state_.replyTimeoutMs = timeoutMs;
    }
    ~ReplyTimeout() { state_.replyTimeoutMs = kReplyTimeoutMs; }
    ReplyTimeout(const ReplyTimeout&) = delete;
    ReplyTimeout& operator=(const ReplyTimeout&) = delete;

  private:
    UpgradeState& state_;
};

struct HandshakeSteps {
    std::string identify;
    std::string plainIdentify;  // empty: asked only once per pass
    uint32_t identifyTimeoutMs;
    std::string erase;
    uint32_t eraseTimeoutMs;
    uint32_t eraseTimerMs;
    std::string start;
};

HandshakeSteps StepsFor(JobKind kind) {
    if (kind == JobKind::UpdateMcu) {
        return {kMcuIdentify,     "",       kReplyTimeoutMs, kMcuErase, kReplyTimeoutMs,
                kMcuEraseTimerMs, kMcuStart};
    }
    return {kDspAddressedIdentify, kDspPlainIdentify, kIdentifyTimeoutMs, kDspErase,
            kEraseTimeoutMs,       kDspEraseTimerMs,  kDspStart};
}

}  // namespace

bool Exchange(Upgrader& upgrader, const std::string& command, char* reply, std::size_t size) {
    std::memset(reply, 0, size);
    // What came before the command is no answer to it (the LF of a CR LF line end, a late
    // reply): dropped, as kestrune drops it.
    upgrader.serialPort.PurgeInput();
    if (!upgrader.serialPort.Write(command)) return false;
    return upgrader.serialPort.ReadLine(reply, size, upgrader.state.replyTimeoutMs.load()) > 0;
}

Status ParseStatus(const char* reply) {
    Status result;
    result.status = DecimalAt(reply + 2);
    // The number starts at index 4; a shorter reply has none (the buffer is zeroed).
    result.number = std::strlen(reply) > 4 ? DecimalAt(reply + 4) : 0;
    return result;
}

Status QueryStatus(Upgrader& upgrader, const std::string& command) {
    for (int attempt = 0; attempt < kRequestAttempts; ++attempt) {
        if (platform::ShutdownRequested()) break;
        char reply[kReplySize];
        if (Exchange(upgrader, command, reply, sizeof reply) && StartsWith(reply, kStatePrefix)) {
            return ParseStatus(reply);
        }
    }
    return {};
}

namespace {

// ExpectPrefix, counting the writes the port refused.
bool ExpectPrefixCounting(Upgrader& upgrader, const std::string& command,
                          const std::string& expectedPrefix, int& writeFailures) {
    SerialPort& port = upgrader.serialPort;
    const std::optional<int> line = AcknowledgedLine(expectedPrefix.c_str());
    for (int attempt = 0; attempt < kRequestAttempts; ++attempt) {
        // A pulled adapter answers no attempt: the job hears of it at once.
        if (platform::ShutdownRequested() || port.Lost()) return false;
        char reply[kReplySize] = {};
        port.PurgeInput();
        if (!port.Write(command)) {
            ++writeFailures;
            continue;
        }
        const uint32_t start = platform::TickMs();
        const uint32_t timeoutMs = upgrader.state.replyTimeoutMs.load();
        while (port.ReadLineFrom(start, reply, sizeof reply, timeoutMs) > 0) {
            const std::optional<int> acknowledged = AcknowledgedLine(reply);
            // An acknowledgement counts by its whole number: line 1000 is never 10000.
            if (line ? acknowledged == line : StartsWith(reply, expectedPrefix.c_str())) {
                return true;
            }
            // The late answer to an earlier line is not this line's answer, and taking it
            // for a refusal would send this line again, and every later one after it: it
            // is dropped and the wait goes on, within the same time-out. So is a line that
            // is no state line at all: the end of an answer whose start went with what came
            // before the command, or noise.
            if (line && !StartsWith(reply, kStatePrefix)) continue;
            if (!line || !acknowledged || *acknowledged >= *line) break;
        }
    }
    return false;
}

}  // namespace

bool ExpectPrefix(Upgrader& upgrader, const std::string& command,
                  const std::string& expectedPrefix) {
    int writeFailures = 0;
    return ExpectPrefixCounting(upgrader, command, expectedPrefix, writeFailures);
}

bool EndStepReached(Upgrader& upgrader, const std::string& command,
                    const std::string& expectedPrefix) {
    int writeFailures = 0;
    if (ExpectPrefixCounting(upgrader, command, expectedPrefix, writeFailures)) return true;
    const SerialPort& port = upgrader.serialPort;
    const bool portFailed =
        writeFailures > 0 || port.Lost() || !port.IsOpen() || platform::ShutdownRequested();
    return EndStepReached(upgrader, portFailed ? EndStep::PortFailed : EndStep::Unanswered);
}

bool EndStepReached(Upgrader& upgrader, EndStep step) {
    if (step != EndStep::PortFailed) return true;
    FailRun(upgrader, runs::kFinishNotDelivered, outcome::Kind::WriteFail);
    return false;
}

HandshakeResult RunHandshake(Upgrader& upgrader, JobKind kind) {
    const HandshakeSteps steps = StepsFor(kind);
    UpgradeState& state = upgrader.state;
    HandshakeResult result;
    int stage = 0;
    for (int pass = 0; pass < kHandshakePasses && stage < 3; ++pass) {
        if (platform::ShutdownRequested()) break;
        if (stage == 0) {
            ReplyTimeout timeout(state, steps.identifyTimeoutMs);
            Status status = QueryStatus(upgrader, steps.identify);
            result.resumeLine = status.number;
            if (status.status == 0 && !steps.plainIdentify.empty()) {
                status = QueryStatus(upgrader, steps.plainIdentify);
                result.resumeLine = status.number;
            }
            stage = status.status;
        } else if (stage == 1) {
            ReplyTimeout timeout(state, steps.eraseTimeoutMs);
            if (ExpectPrefix(upgrader, steps.erase, kErasedReply)) {
                stage = 2;
                // Nothing survives the erase: a number that came with a status below 3 must
                // not make the run skip lines the flash no longer holds.
                result.resumeLine = 0;
                BeginErase(upgrader, steps.eraseTimerMs);
            }
        } else {
            if (ExpectPrefix(upgrader, steps.start, kStartedReply)) stage = 3;
        }
    }
    state.replyTimeoutMs = kReplyTimeoutMs;
    result.reached = stage >= 3;
    if (!result.reached) {
        FailJob(state, outcome::Kind::NoAnswer);
        upgrader.dialog.LogError(kConnectFail);
    }
    return result;
}

bool ResumePointTrusted(Upgrader& upgrader, int resumeLine, const char* blocksName) {
    const uint32_t blocks = upgrader.state.totalBlocks.load();
    if (resumeLine <= 0 || static_cast<uint32_t>(resumeLine) <= blocks) return true;
    char text[128];
    std::snprintf(text, sizeof text, kResumeNotTrusted, resumeLine, static_cast<unsigned>(blocks),
                  blocksName);
    FailRun(upgrader, text, outcome::Kind::ResumeNotTrusted);
    return false;
}

image::SumVerdict VerifyDeviceChecksum(Upgrader& upgrader, uint16_t expected, int cycles,
                                       int readsPerCycle, uint32_t readTimeoutMs) {
    SerialPort& port = upgrader.serialPort;
    bool answered = false;
    bool sawSum = false;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        if (platform::ShutdownRequested()) return image::SumVerdict::Failed;
        if (!port.Write(kSum, std::strlen(kSum))) {
            port.PurgeInput();
            continue;
        }
        // The legacy protocol reads in polls of 10 ms, shorter than a "SUM" reply takes on
        // a 9600-baud line: the pieces of a reply are joined, and only a whole reply is
        // judged (a cut piece taken for an answer without a sum would pass a wrong flash).
        PolledReplies replies(port, readsPerCycle, readTimeoutMs);
        while (!platform::ShutdownRequested()) {
            const std::optional<std::string> reply = replies.Next();
            if (!reply) break;
            answered = true;
            if (const std::optional<uint16_t> sum = image::ParseSumReply(*reply)) {
                sawSum = true;
                upgrader.state.deviceChecksum = *sum;
                upgrader.state.deviceChecksumRead = true;
                if (*sum == expected) {
                    port.PurgeInput();
                    return image::SumVerdict::Passed;
                }
                break;  // a wrong sum: ask again
            }
        }
        port.PurgeInput();
    }
    return image::SumVerdictWithoutMatch(answered, sawSum);
}

std::string BlockNumberText(uint32_t number) {
    char text[16];
    std::snprintf(text, sizeof text, "%04u", static_cast<unsigned>(number));
    return text;
}

}  // namespace upgrader
