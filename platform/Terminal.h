// The console: the standard streams (0 input, 1 output, 2 error, by their C numbers), the
// terminal's width, waiting on standard input together with a wake handle, and the keys
// taken one at a time.
#pragma once

#include <cstddef>
#include <memory>

namespace platform {

class WakeHandle;

bool IsTerminal(int stream);
// The terminal's width in columns; 0 when stream is no terminal or will not tell.
int TerminalColumns(int stream);
// Its height in rows; 0 likewise.
int TerminalRows(int stream);
// Every byte to stream (output or error), one write where the system allows: false when the
// reader has gone (the rest is lost, the program goes on).
bool WriteStream(int stream, const void* bytes, std::size_t count);

enum class InputWait { Ready, Woken, TimedOut };
// Waits until standard input has bytes or has ended (watchInput), wake or the shutdown is
// woken, or timeoutMs real milliseconds have passed (negative: no limit).
InputWait WaitForInput(bool watchInput, int timeoutMs, const WakeHandle* wake = nullptr);
// Takes what standard input holds: the count; 0 at its end (or after an error); -1 when
// nothing is there yet.
int ReadInput(void* buffer, std::size_t max);

// While it lives, keys reach standard input one at a time and without the terminal's echo;
// Ctrl-C still stops the program. The terminal's settings come back when it goes.
class QuietKeys {
  public:
    explicit QuietKeys(bool enable);
    ~QuietKeys();
    QuietKeys(const QuietKeys&) = delete;
    QuietKeys& operator=(const QuietKeys&) = delete;

    struct Saved;

  private:
    std::unique_ptr<Saved> saved_;
};

}  // namespace platform
