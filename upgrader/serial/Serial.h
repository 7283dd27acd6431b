// The upgrader's serial port: open with line settings, close, read one line ended by a
// carriage return within a deadline, write a block of bytes, discard pending input. Built
// on platform::SerialDevice (exclusive open, raw 8N1, settings read back and restored on
// close); the job thread reads it itself, sleeping in poll() while it waits.
//
// Threads: one thread at a time opens, reads, writes and purges (the handler on the UI
// thread before a job, the job thread during one). Close may come from any thread (Exit):
// it wakes a read in progress, which then returns -1.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/SerialDevice.h"

namespace upgrader {

// The Win32 codes of the line settings the program uses.
inline constexpr int kEightDataBits = 8;
inline constexpr int kNoParity = 0;
inline constexpr int kOneStopBit = 0;

class SerialPort {
  public:
    SerialPort() = default;
    virtual ~SerialPort() = default;  // the device closes with its owner
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens an existing device by its COM name (or a device path) at the given rate. Only
    // 8 data bits, no parity and one stop bit are offered: anything else fails. False
    // leaves the port closed; LastError says why.
    bool Open(const std::string& name, uint32_t baud, int byteSize = kEightDataBits,
              int parity = kNoParity, int stopBits = kOneStopBit);
    // True when a device was closed.
    bool Close();

    // Zeroes buffer[0..size), then stores received bytes until a carriage return (stored
    // too) and returns their count; -1 when timeoutMs (clock milliseconds, counted from
    // this call) passed first, or at once when the port is closed, lost or the program is
    // ending. On -1 the buffer keeps the partial line. Bytes after the carriage return
    // stay for the next call. At most size - 1 bytes are stored, so the buffer always ends
    // in a zero byte: of a longer line the rest is read and dropped up to and including
    // its carriage return, and the count is size - 1 (the line ends with no CR stored).
    // Line noise (image::IsLineNoise: NUL, control bytes, 0x80 and above) is dropped
    // wherever it stands, and so is a line feed before the line begins (the rest of a CR LF
    // line end): neither is stored.
    int ReadLine(char* buffer, std::size_t size, uint32_t timeoutMs) {
        return ReadLineFrom(platform::TickMs(), buffer, size, timeoutMs);
    }
    // ReadLine with timeoutMs counted from the clock tick startMs (platform::TickMs), which
    // may lie in the past. continuesLine: the bytes go on a line that an earlier read began
    // (and a time-out cut), so a line feed at their start is no line end's rest.
    int ReadLineFrom(uint32_t startMs, char* buffer, std::size_t size, uint32_t timeoutMs,
                     bool continuesLine = false);
    // Hands all bytes to the line and waits until they are sent. False (with " write fail"
    // on the diagnostic output) when the device refused them; nothing is written once the
    // program is ending.
    bool Write(const void* bytes, std::size_t length);
    bool Write(const std::string& text) { return Write(text.data(), text.size()); }
    // Drops what the driver and this port hold unread.
    void PurgeInput();

    // What AwaitInput saw.
    enum class Input {
        Arrived,   // bytes are held for ReadLine, which takes them without a wait
        TimedOut,  // timeoutMs (clock milliseconds) passed with nothing
        Gone,      // the port is closed, lost or the program is ending
    };
    // Sleeps until a byte is held unread, or the time-out passes, or the port goes.
    Input AwaitInput(uint32_t timeoutMs);

    bool IsOpen() const { return isOpen_.load(); }
    // The device name last opened successfully ("COM3").
    std::string PortName() const;
    // The line hung up: the adapter was pulled.
    bool Lost() const { return device_.Lost(); }
    std::string LastError() const;

  private:
    // Blocks of what the kernel holds, handed out one byte at a time.
    static constexpr std::size_t kBlockSize = 256;

    // Refills the empty block with what the kernel holds, sleeping up to timeoutMs for it.
    // TimedOut when the wait ended with nothing: the caller judges its deadline on the clock.
    Input Fill(uint32_t timeoutMs);

    platform::SerialDevice device_;
    std::atomic<bool> isOpen_{false};
    mutable std::mutex textMutex_;  // portName_ and error_
    std::string portName_;
    std::string error_;

    // Used by the one reading thread only.
    char block_[kBlockSize] = {};
    std::size_t blockBegin_ = 0;
    std::size_t blockEnd_ = 0;
};

// A run of short reads, each SerialPort::ReadLine(buffer, size, pollMs) from where the last
// one ended, as the legacy exchanges make them. The reads in which nothing arrives are slept
// through in one wait, so a silent device costs one wake-up per run instead of one per
// read; the read in which bytes arrive keeps the bounds it would have had on its own, so
// a reply cut by a read's end is cut at the same place.
class PolledReads {
  public:
    PolledReads(SerialPort& port, int count, uint32_t pollMs)
        : port_(port), left_(count > 0 ? static_cast<uint32_t>(count) : 0), pollMs_(pollMs) {}

    // Reads not yet made.
    bool Left() const { return left_ > 0; }
    // The next read in which something arrives, as ReadLine returns it; -1 with a
    // zero-filled buffer when all the remaining reads pass with nothing (or the port goes,
    // which would fail each of them at once). Only while Left(). continuesLine as for
    // SerialPort::ReadLineFrom.
    int ReadLine(char* buffer, std::size_t size, bool continuesLine = false);
    // count more reads after those left.
    void Add(int count);

  private:
    SerialPort& port_;
    uint32_t left_;
    uint32_t pollMs_;
};

// Room for one reply of the polled protocols, with its closing zero: a record's answer, and
// the longest reply the connect steps and the finish read.
inline constexpr std::size_t kJoinedReplySize = 64;
inline constexpr std::size_t kLongReplySize = 256;

// The buffer in which the pieces of one reply that short reads cut are joined.
class JoiningBuffer {
  public:
    // Room for a reply as the 64-byte reply buffer holds it (with its closing zero).
    static constexpr std::size_t kCapacity = kJoinedReplySize - 1;

    // Joins replies for a reply buffer of replySize bytes (with its closing zero).
    explicit JoiningBuffer(std::size_t replySize = kJoinedReplySize)
        : capacity_(replySize > 0 ? replySize - 1 : 0) {}

    void Clear();
    bool Empty() const { return text_.empty() && !overflowed_; }
    // A read ended before the carriage return: keep what it read for the next one.
    void AddPiece(std::string_view piece);
    // A complete line arrived: the reply is what was kept followed by the line, and the
    // buffer is empty again. No reply when the joined text does not fit.
    std::optional<std::string> Complete(std::string_view line);

  private:
    std::size_t capacity_;
    std::string text_;
    bool overflowed_ = false;
};

// Whole replies out of a run of short reads (PolledReads): the pieces of a reply that a
// read's end cut are joined (JoiningBuffer), so that a reply is judged only once its
// carriage return has come, never a piece of it on its own. Line noise is dropped
// wherever it stands. What the last read leaves cut stays here unjudged; a caller that
// reads on (Add) completes it.
class PolledReplies {
  public:
    // Each read into a buffer of replySize bytes (kJoinedReplySize or kLongReplySize).
    PolledReplies(SerialPort& port, int count, uint32_t pollMs,
                  std::size_t replySize = kJoinedReplySize)
        : reads_(port, count, pollMs),
          replySize_(std::min(replySize, kLongReplySize)),
          joined_(replySize_) {}

    bool Left() const { return reads_.Left(); }
    // The next whole reply, its carriage return included, within the reads left; nothing
    // once they are over. A line longer than the buffer is no reply (nor is a joined text
    // that does not fit): it is read past.
    std::optional<std::string> Next();
    void Add(int count) { reads_.Add(count); }
    // A reply has begun and its carriage return has not come yet.
    bool MidReply() const { return !joined_.Empty(); }

  private:
    PolledReads reads_;
    std::size_t replySize_;
    JoiningBuffer joined_;
};

}  // namespace upgrader
