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
    if (serialPort.InputQueued() > 0) serialPort.PurgeInput();
    if (stopped_.load() || platform::ShutdownRequested()) return false;
    if (serialPort.Write(bytes, count) != 0) return false;

    const uint32_t start = platform::TickMs();
    while (receiveBuffer.Unread() == 0) {
        const uint32_t left = TimeLeft(start, waitMs);
        if (left == 0 || !WaitAndReceive(left)) return false;
    }
    return true;
}

std::size_t SerialLink::ReadBytes(uint8_t* destination, std::size_t n, uint32_t timeoutMs) {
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
    if (auto length = TakeChunk(receiveBuffer, line)) return *length;

    const uint32_t start = platform::TickMs();
    for (;;) {
        const uint32_t left = TimeLeft(start, timeoutMs);
        if (left == 0 || !WaitAndReceive(left)) break;
        if (auto length = TakeChunk(receiveBuffer, line)) return *length;
    }
    return 0;
}

void SerialLink::Stop() {
    stopped_.store(true);
    serialPort.Close();
}

std::size_t SerialLink::TransactLine(const char* command, char (&reply)[kReplySize]) {
    WriteCommand(command, std::strlen(command), kWriteWaitMs);
    return ReadLine(reply, kReplySize, job_.replyTimeoutMs.load());
}

bool SerialLink::ExpectReply(const char* command, const char* expectedPrefix) {
    const std::size_t prefixLength = std::strlen(expectedPrefix);
    for (int attempt = 0; attempt < kExpectAttempts; ++attempt) {
        // A pulled adapter takes no second attempt: the job hears of it at once.
        if (attempt > 0 && DeviceLost()) break;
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
