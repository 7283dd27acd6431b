#include "kestrune/serial/SerialLink.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "kestrune/serial/LineCollector.h"
#include "platform/Clock.h"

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

// What the ring holds, taken whole, as one chunk of the line.
std::optional<std::size_t> TakeChunk(ReceiveBuffer& buffer, LineCollector& line) {
    uint8_t chunk[ReceiveBuffer::kSize];
    const std::size_t count = buffer.TakeAll(chunk, sizeof chunk);
    return line.AddChunk(chunk, count);
}

}  // namespace

uint32_t SerialLink::ReceiveEventHandler(uint32_t param) {
    const uint32_t events = param & 0xFFFFu;
    const uint32_t errors = param >> 16;
    if ((events & platform::EvRxChar) == 0) return 0;
    // The device is gone: there is nothing to read, and waking the job for it would only
    // make it look again. Its exchange fails by its own time-outs.
    if ((errors & platform::ErrDeviceLost) != 0) return 0;

    // A command is still going out: whatever the ring holds is from before it.
    if (!writeDoneEvent.IsSet()) receiveBuffer.Reset();

    uint8_t chunk[kReadChunk];
    int got = 0;
    do {
        got = serialPort.Read(chunk, sizeof chunk);
        if (got > 0) receiveBuffer.Append(chunk, static_cast<std::size_t>(got));
        dataEvent.Set();
    } while (got == static_cast<int>(kReadChunk));
    return 0;
}

bool SerialLink::WriteCommand(const void* bytes, std::size_t count, uint32_t waitMs) {
    writeDoneEvent.Reset();
    dataEvent.Reset();
    receiveBuffer.Reset();
    if (serialPort.Write(bytes, count, writeDoneEvent) != 0) return false;
    return dataEvent.Wait(waitMs);
}

std::size_t SerialLink::ReadBytes(uint8_t* destination, std::size_t n, uint32_t timeoutMs) {
    std::size_t stored = receiveBuffer.TakeBytes(destination, n);
    const uint32_t start = platform::TickMs();
    while (stored < n) {
        const uint32_t left = TimeLeft(start, timeoutMs);
        if (left == 0 || platform::ShutdownRequested()) break;
        dataEvent.Wait(left);
        dataEvent.Reset();
        stored += receiveBuffer.TakeBytes(destination + stored, n - stored);
    }
    return stored;
}

std::size_t SerialLink::ReadLine(char* destination, std::size_t destinationSize,
                                 uint32_t timeoutMs) {
    if (destination == nullptr || destinationSize == 0) return 0;
    LineCollector line(destination, destinationSize);
    if (auto length = TakeChunk(receiveBuffer, line)) return *length;

    const uint32_t start = platform::TickMs();
    for (;;) {
        const uint32_t left = TimeLeft(start, timeoutMs);
        if (left == 0 || platform::ShutdownRequested()) break;
        dataEvent.Wait(left);
        dataEvent.Reset();
        if (auto length = TakeChunk(receiveBuffer, line)) return *length;
    }
    return 0;
}

std::size_t SerialLink::TransactLine(const char* command, char (&reply)[kReplySize]) {
    WriteCommand(command, std::strlen(command), kWriteWaitMs);
    return ReadLine(reply, kReplySize, job_.replyTimeoutMs.load());
}

bool SerialLink::ExpectReply(const char* command, const char* expectedPrefix) {
    const std::size_t prefixLength = std::strlen(expectedPrefix);
    for (int attempt = 0; attempt < kExpectAttempts; ++attempt) {
        char reply[kReplySize] = {};
        const std::size_t length = TransactLine(command, reply);
        if (length != 0 && length >= prefixLength &&
            std::memcmp(reply, expectedPrefix, prefixLength) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace kestrune
