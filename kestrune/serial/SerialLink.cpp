#include "kestrune/serial/SerialLink.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>

#include "image/ReplyNoise.h"
#include "kestrune/serial/LineCollector.h"
#include "platform/Clock.h"
#include "platform/ShutdownRequest.h"

namespace kestrune {

namespace {

constexpr std::size_t kReadChunk = 128;
constexpr int kExpectAttempts = 2;

// Clock milliseconds left of a span that began at start; 0 once it is over. The tick
// counter wraps, so only the difference is meaningful.
uint32_t TimeLeft(uint32_t start, uint32_t spanMs) {
    const uint32_t elapsed = platform::TickMs() - start;
    return elapsed >= spanMs ? 0 : spanMs - elapsed;
}

// What the ring holds, taken whole, as one chunk of the line; before it, what the last
// line's chunk left (rest, emptied here).
std::optional<std::size_t> TakeChunk(ReceiveBuffer& buffer, LineCollector& line,
                                     std::string& rest) {
    uint8_t chunk[SerialLink::kReplySize + ReceiveBuffer::kSize];
    const std::size_t kept = std::min(rest.size(), SerialLink::kReplySize);
    std::memcpy(chunk, rest.data(), kept);
    rest.clear();
    const std::size_t count = kept + buffer.TakeAll(chunk + kept, ReceiveBuffer::kSize);
    return line.AddChunk(chunk, count);
}

// The number of an acknowledgement "ST4_" + number, as the bootloader writes it (decimal
// or hexadecimal digits); empty for any other text.
std::string_view AckNumber(std::string_view text) {
    constexpr std::string_view kAck = "ST4_";
    if (text.substr(0, kAck.size()) != kAck) return {};
    std::size_t end = kAck.size();
    while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end]))) ++end;
    return text.substr(kAck.size(), end - kAck.size());
}

// The reply without the acknowledgements of earlier lines at its front. On a real line an
// answer that came just after its time-out meets the next line's exchange; taken for that
// line's refusal it would make the line go out again, whose late answer meets the next
// one, and so on for every line after it. Both notations write the number with the same
// count of digits (at least four, upper-case hexadecimal), so the earlier line has the
// shorter number or the smaller text. A line that is no state line at all is passed over
// as well: the end of an answer whose start went with what came before the command (or
// noise), never this line's answer nor its refusal.
std::string_view WithoutEarlierAcks(std::string_view reply, std::string_view expected) {
    constexpr std::string_view kStateLine = "ST";
    const std::string_view line = AckNumber(expected);
    if (line.empty()) return reply;
    for (;;) {
        const std::string_view number = AckNumber(reply);
        const bool earlier = !number.empty() && (number.size() < line.size() ||
                                                 (number.size() == line.size() && number < line));
        const bool stateLine = reply.substr(0, kStateLine.size()) == kStateLine;
        if (!earlier && stateLine) return reply;
        // Several lines that came together: judge the next one.
        const std::size_t cr = reply.find('\r');
        if (cr == std::string_view::npos) return {};
        reply = image::DropLeadingNoise(reply.substr(cr + 1));
    }
}

// Whether line answers the command whose reply is expected: an acknowledgement by its
// whole number, so that line 1000 is never taken for 10000 (or 1000A); any other reply by
// its beginning.
bool Answers(std::string_view line, std::string_view expected) {
    const std::string_view number = AckNumber(expected);
    if (number.empty()) return line.substr(0, expected.size()) == expected;
    return AckNumber(line) == number;
}

}  // namespace

int SerialLink::ReceiveEventHandler() {
    uint8_t chunk[kReadChunk];
    int stored = 0;
    int got = 0;
    do {
        got = serialPort.Read(chunk, sizeof chunk);
        if (got < 0) {
            // What came before the loss is kept; the next wait finds the device gone.
            return stored > 0 ? stored : -1;
        }
        receiveBuffer.Append(chunk, static_cast<std::size_t>(got));
        stored += got;
    } while (got == static_cast<int>(kReadChunk));
    return stored;
}

bool SerialLink::WaitAndReceive(uint32_t timeoutMs) {
    switch (serialPort.WaitReadable(timeoutMs)) {
        case platform::SerialDevice::Wait::Readable:
            // Nothing read (a wake-up with no bytes after all) just means: wait on.
            return ReceiveEventHandler() >= 0;
        case platform::SerialDevice::Wait::TimedOut:
            // The caller's own clock decides when the time is up.
            return true;
        case platform::SerialDevice::Wait::Interrupted:
            if (!platform::ShutdownRequested() && !serialPort.IsOpen()) {
                // Closed under us, or never opened: the read runs into its time-out as a
                // failed write leaves it, unless the program ends meanwhile.
                platform::SleepMs(timeoutMs);
            }
            return false;
        case platform::SerialDevice::Wait::Failed:
            break;
    }
    return false;
}

bool SerialLink::WriteCommand(const void* bytes, std::size_t count, uint32_t waitMs) {
    receiveBuffer.Reset();
    // Measured before the write: whatever is queued now came before the command. Anything
    // later may already be the answer (on a pty an instant device replies before the
    // writer has returned), so it is kept.
    if (serialPort.InputQueued() > 0) {
        serialPort.PurgeInput();
        // The rest of a reply that began before is gone with it: what was kept of its
        // start would only spoil the answer to this command.
        rest_.clear();
    }
    if (stopped_.load() || platform::ShutdownRequested()) return false;
    if (serialPort.Write(bytes, count) != 0) {
        writeFailures_.fetch_add(1);
        return false;
    }

    const uint32_t start = platform::TickMs();
    while (receiveBuffer.Unread() == 0) {
        const uint32_t left = TimeLeft(start, waitMs);
        if (left == 0 || !WaitAndReceive(left)) return false;
    }
    return true;
}

std::size_t SerialLink::ReadBytes(uint8_t* destination, std::size_t n, uint32_t timeoutMs) {
    rest_.clear();
    std::size_t stored = receiveBuffer.TakeBytes(destination, n);
    const uint32_t start = platform::TickMs();
    while (stored < n) {
        const uint32_t left = TimeLeft(start, timeoutMs);
        if (left == 0 || !WaitAndReceive(left)) break;
        stored += receiveBuffer.TakeBytes(destination + stored, n - stored);
    }
    return stored;
}

std::size_t SerialLink::ReadLine(char* destination, std::size_t destinationSize,
                                 uint32_t timeoutMs) {
    if (destination == nullptr || destinationSize == 0) return 0;
    LineCollector line(destination, destinationSize);
    std::optional<std::size_t> length = TakeChunk(receiveBuffer, line, rest_);
    const uint32_t start = platform::TickMs();
    while (!length) {
        const uint32_t left = TimeLeft(start, timeoutMs);
        if (left == 0 || !WaitAndReceive(left)) return 0;
        length = TakeChunk(receiveBuffer, line, rest_);
    }
    rest_.assign(line.Rest());
    return *length;
}

void SerialLink::Stop() {
    stopped_.store(true);
    serialPort.Close();
}

std::size_t SerialLink::TransactLine(const char* command, char (&reply)[kReplySize],
                                     uint32_t timeoutMs) {
    WriteCommand(command, std::strlen(command), kWriteWaitMs);
    return ReadLine(reply, kReplySize, timeoutMs);
}

bool SerialLink::ExpectReply(const char* command, const char* expectedPrefix, uint32_t timeoutMs) {
    const std::string_view expected(expectedPrefix);
    for (int attempt = 0; attempt < kExpectAttempts; ++attempt) {
        // A pulled adapter takes no second attempt: the job hears of it at once.
        if (attempt > 0 && DeviceLost()) break;
        char reply[kReplySize] = {};
        WriteCommand(command, std::strlen(command), kWriteWaitMs);
        const uint32_t start = platform::TickMs();
        std::size_t length = ReadLine(reply, kReplySize, timeoutMs);
        while (length != 0) {
            const std::string_view line = WithoutEarlierAcks({reply, length}, expected);
            if (!line.empty()) {
                if (Answers(line, expected)) return true;
                break;
            }
            // Only the late answer to an earlier line came: wait on within the time-out.
            const uint32_t left = TimeLeft(start, timeoutMs);
            if (left == 0) break;
            length = ReadLine(reply, kReplySize, left);
        }
    }
    return false;
}

}  // namespace kestrune
