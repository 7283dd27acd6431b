#include "upgrader/serial/Serial.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "image/ReplyNoise.h"
#include "platform/Clock.h"
#include "platform/Diagnostics.h"
#include "platform/ShutdownRequest.h"

namespace upgrader {

bool SerialPort::Open(const std::string& name, uint32_t baud, int byteSize, int parity,
                      int stopBits) {
    if (byteSize != kEightDataBits || parity != kNoParity || stopBits != kOneStopBit) {
        std::lock_guard lock(textMutex_);
        error_ = "only 8 data bits, no parity and one stop bit are offered";
        return false;
    }
    if (device_.Open(name, baud) != 0) {
        std::lock_guard lock(textMutex_);
        error_ = device_.LastError();
        return false;
    }
    blockBegin_ = blockEnd_ = 0;
    {
        std::lock_guard lock(textMutex_);
        portName_ = name;
        error_.clear();
    }
    isOpen_ = true;
    return true;
}

bool SerialPort::Close() {
    const bool wasOpen = device_.IsOpen();
    device_.Close();
    isOpen_ = false;
    return wasOpen;
}

int SerialPort::ReadLineFrom(uint32_t startMs, char* buffer, std::size_t size, uint32_t timeoutMs,
                             bool continuesLine) {
    if (size > 0) std::memset(buffer, 0, size);
    const std::size_t room = size > 0 ? size - 1 : 0;
    std::size_t stored = 0;
    for (;;) {
        while (blockBegin_ < blockEnd_) {
            const char byte = block_[blockBegin_++];
            // A glitching line puts noise before a reply and among its bytes; no reply holds
            // such a byte. Before a reply begins, neither is the LF of a CR LF line end.
            const auto value = static_cast<unsigned char>(byte);
            const bool begun = stored > 0 || continuesLine;
            if (begun ? image::IsLineNoise(value) : image::IsBeforeReply(value)) continue;
            if (stored < room) {
                buffer[stored++] = byte;
            }
            if (byte == '\r') return static_cast<int>(stored);
        }
        const uint32_t spent = platform::TickMs() - startMs;
        if (spent >= timeoutMs) return -1;
        if (Fill(timeoutMs - spent) == Input::Gone) return -1;
    }
}

SerialPort::Input SerialPort::AwaitInput(uint32_t timeoutMs) {
    const uint32_t start = platform::TickMs();
    for (;;) {
        if (blockBegin_ < blockEnd_) return Input::Arrived;
        const uint32_t spent = platform::TickMs() - start;
        if (spent >= timeoutMs) return Input::TimedOut;
        if (Fill(timeoutMs - spent) == Input::Gone) return Input::Gone;
    }
}

SerialPort::Input SerialPort::Fill(uint32_t timeoutMs) {
    // Sleep until bytes come, the deadline passes or the port is closed: no spinning. Bytes
    // that are already there end the wait at once, so a reply that came while the command
    // drained costs no sleep, and one poll before the read is all a line costs. A timed-out
    // wait goes round once more, so that the deadline is judged on the clock and not on the
    // wait.
    const platform::SerialDevice::Wait wait = device_.WaitReadable(timeoutMs);
    if (wait == platform::SerialDevice::Wait::TimedOut) return Input::TimedOut;
    // What has already arrived is still taken when the program is ending; a closed or lost
    // port reads nothing and ends the wait at once.
    const int got = device_.Read(block_, sizeof block_);
    if (got < 0) return Input::Gone;  // the device went away
    if (got == 0 && wait != platform::SerialDevice::Wait::Readable) return Input::Gone;
    blockBegin_ = 0;
    blockEnd_ = static_cast<std::size_t>(got);
    return got > 0 ? Input::Arrived : Input::TimedOut;
}

int PolledReads::ReadLine(char* buffer, std::size_t size, bool continuesLine) {
    if (pollMs_ == 0) {
        // Reads that never wait: nothing to sleep through.
        --left_;
        return port_.ReadLineFrom(platform::TickMs(), buffer, size, 0, continuesLine);
    }
    const uint32_t start = platform::TickMs();
    // Bounded so that the span stays within the clock's 32 bits.
    const uint32_t span = left_ <= UINT32_MAX / pollMs_ ? left_ * pollMs_ : UINT32_MAX;
    if (port_.AwaitInput(span) != SerialPort::Input::Arrived) {
        left_ = 0;
        if (size > 0) std::memset(buffer, 0, size);
        return -1;
    }
    // The reads that passed whole before the first byte came each ended with nothing; the
    // one it came in keeps its own end. A byte seen just at the end of the last read still
    // goes to it, as a read ending a moment late would have taken it.
    const uint32_t passed = std::min((platform::TickMs() - start) / pollMs_, left_ - 1);
    left_ -= passed + 1;
    return port_.ReadLineFrom(start + passed * pollMs_, buffer, size, pollMs_, continuesLine);
}

void PolledReads::Add(int count) {
    if (count > 0) left_ += static_cast<uint32_t>(count);
}

void JoiningBuffer::Clear() {
    text_.clear();
    overflowed_ = false;
}

void JoiningBuffer::AddPiece(std::string_view piece) {
    if (overflowed_ || text_.size() + piece.size() > capacity_) {
        // Longer than any reply of the protocol: line noise. What was joined so far is
        // dropped, and so is the line that completes it (see Complete).
        text_.clear();
        overflowed_ = true;
        return;
    }
    text_.append(piece);
}

std::optional<std::string> JoiningBuffer::Complete(std::string_view line) {
    const bool fits = !overflowed_ && text_.size() + line.size() <= capacity_;
    std::string reply = fits ? text_ + std::string(line) : std::string();
    Clear();
    // A joined text that does not fit in the reply buffer is no reply at all: taking the
    // part that fits could make an acceptance out of noise.
    if (!fits) return std::nullopt;
    return reply;
}

std::optional<std::string> PolledReplies::Next() {
    while (reads_.Left()) {
        char piece[kLongReplySize];
        const int length = reads_.ReadLine(piece, replySize_, MidReply());
        if (length <= 0) {
            // Cut by the read's end: kept (zero-filled after it) until the rest comes.
            joined_.AddPiece(std::string_view(piece, strnlen(piece, replySize_)));
            continue;
        }
        const std::string_view line(piece, static_cast<std::size_t>(length));
        if (line.back() != '\r') {
            // Longer than the buffer: ReadLine read past the rest of it.
            joined_.Clear();
            continue;
        }
        if (std::optional<std::string> reply = joined_.Complete(line)) return reply;
    }
    return std::nullopt;
}

bool SerialPort::Write(const void* bytes, std::size_t length) {
    if (platform::ShutdownRequested() || device_.Write(bytes, length, true) != 0) {
        platform::DebugOutput(" write fail");
        return false;
    }
    return true;
}

void SerialPort::PurgeInput() {
    blockBegin_ = blockEnd_ = 0;
    device_.PurgeInput();
}

std::string SerialPort::PortName() const {
    std::lock_guard lock(textMutex_);
    return portName_;
}

std::string SerialPort::LastError() const {
    {
        std::lock_guard lock(textMutex_);
        if (!error_.empty()) return error_;
    }
    return device_.LastError();
}

}  // namespace upgrader
