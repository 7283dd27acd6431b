#include "upgrader/bootloader/NumberedProtocol.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "image/Checksums.h"
#include "platform/Clock.h"
#include "upgrader/bootloader/Progress.h"
#include "upgrader/bootloader/Protocol.h"

namespace upgrader {
namespace {

using namespace protocol;

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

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

bool ExpectPrefix(Upgrader& upgrader, const std::string& command,
                  const std::string& expectedPrefix) {
    for (int attempt = 0; attempt < kRequestAttempts; ++attempt) {
        if (platform::ShutdownRequested()) return false;
        char reply[kReplySize];
        if (Exchange(upgrader, command, reply, sizeof reply) &&
            StartsWith(reply, expectedPrefix.c_str())) {
            return true;
        }
    }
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

bool VerifyDeviceChecksum(Upgrader& upgrader, uint16_t expected, int cycles, int readsPerCycle,
                          uint32_t readTimeoutMs) {
    SerialPort& port = upgrader.serialPort;
    bool answered = false;
    bool sawSum = false;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        if (platform::ShutdownRequested()) return false;
        if (!port.Write(kSum, std::strlen(kSum))) {
            port.PurgeInput();
            continue;
        }
        PolledReads reads(port, readsPerCycle, readTimeoutMs);
        while (reads.Left()) {
            char line[kReplySize];
            const int length = reads.ReadLine(line, sizeof line);
            if (length > 0) answered = true;
            if (length >= 7 && StartsWith(line, kSumReply)) {
                sawSum = true;
                uint32_t sum = 0;
                for (int i = 3; i < 7; ++i) sum = sum * 16 + image::HexDigitValue(line[i]);
                upgrader.state.deviceChecksum = static_cast<uint16_t>(sum);
                upgrader.state.deviceChecksumRead = true;
                if (static_cast<uint16_t>(sum) == expected) {
                    port.PurgeInput();
                    return true;
                }
                break;  // a wrong sum: ask again
            }
        }
        port.PurgeInput();
    }
    return answered && !sawSum;
}

std::string BlockNumberText(uint32_t number) {
    char text[16];
    std::snprintf(text, sizeof text, "%04u", static_cast<unsigned>(number));
    return text;
}

}  // namespace upgrader
