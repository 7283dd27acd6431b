// The console on Windows. Standard input is read by a thread of its own, whatever it is (a
// console, a pipe, a file): a wait on a pipe's or a file's handle says nothing, so the
// waits here wait on the bytes that thread has taken.
#include "platform/Terminal.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/ShutdownRequest.h"
#include "platform/win32/WakeEvent.h"

namespace platform {
namespace {

// The C runtime's streams in binary too, so that a line ends in LF as on Linux and the
// outputs of both builds are the same bytes.
const bool gBinaryStreams = [] {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    return true;
}();

HANDLE StreamHandle(int stream) {
    switch (stream) {
        case 0:
            return GetStdHandle(STD_INPUT_HANDLE);
        case 1:
            return GetStdHandle(STD_OUTPUT_HANDLE);
        case 2:
            return GetStdHandle(STD_ERROR_HANDLE);
        default:
            return INVALID_HANDLE_VALUE;
    }
}

class InputReader {
  public:
    static InputReader& Instance() {
        static InputReader* reader = new InputReader;  // its thread may outlive main
        return *reader;
    }
    HANDLE ReadyEvent() const { return ready_; }
    int Take(void* buffer, std::size_t max) {
        std::lock_guard lock(mutex_);
        if (bytes_.empty()) {
            if (ended_) return 0;
            ResetEvent(ready_);
            return -1;
        }
        const std::size_t n = std::min(max, bytes_.size());
        std::copy(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n),
                  static_cast<char*>(buffer));
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n));
        if (bytes_.empty() && !ended_) ResetEvent(ready_);
        return static_cast<int>(n);
    }

  private:
    InputReader() : ready_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        std::thread([this] { Run(); }).detach();
    }
    void Run() {
        const HANDLE input = StreamHandle(0);
        char buffer[256];
        for (;;) {
            DWORD got = 0;
            const BOOL ok = input != INVALID_HANDLE_VALUE && input != nullptr &&
                            ReadFile(input, buffer, sizeof buffer, &got, nullptr);
            std::lock_guard lock(mutex_);
            if (!ok || got == 0) {
                ended_ = true;
                SetEvent(ready_);
                return;
            }
            bytes_.insert(bytes_.end(), buffer, buffer + got);
            SetEvent(ready_);
        }
    }
    HANDLE ready_;
    std::mutex mutex_;
    std::deque<char> bytes_;
    bool ended_ = false;
};

}  // namespace

bool IsTerminal(int stream) {
    DWORD mode = 0;
    return GetConsoleMode(StreamHandle(stream), &mode) != 0;
}

int TerminalColumns(int stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(StreamHandle(stream), &info) == 0) return 0;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? columns : 0;
}

int TerminalRows(int stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(StreamHandle(stream), &info) == 0) return 0;
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    return rows > 0 ? rows : 0;
}

bool WriteStream(int stream, const void* bytes, std::size_t count) {
    const HANDLE handle = StreamHandle(stream);
    const char* at = static_cast<const char*>(bytes);
    // What the C runtime holds of the same stream goes first, in order.
    std::fflush(stream == 2 ? stderr : stdout);
    while (count > 0) {
        DWORD done = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 20));
        if (WriteFile(handle, at, chunk, &done, nullptr) == 0 || done == 0) return false;
        at += done;
        count -= done;
    }
    return true;
}

InputWait WaitForInput(bool watchInput, int timeoutMs, const WakeHandle* wake) {
    HANDLE handles[3];
    DWORD count = 0;
    handles[count++] = EventOf(ShutdownWake());
    if (wake != nullptr) handles[count++] = EventOf(*wake);
    const DWORD inputAt = count;
    if (watchInput) handles[count++] = InputReader::Instance().ReadyEvent();
    const DWORD result = WaitForMultipleObjects(
        count, handles, FALSE, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    if (result == WAIT_TIMEOUT) return InputWait::TimedOut;
    if (watchInput && result == WAIT_OBJECT_0 + inputAt && !ShutdownRequested())
        return InputWait::Ready;
    return InputWait::Woken;
}

int ReadInput(void* buffer, std::size_t max) {
    return InputReader::Instance().Take(buffer, max);
}

struct QuietKeys::Saved {
    DWORD mode = 0;
};

QuietKeys::QuietKeys(bool enable) {
    DWORD mode = 0;
    const HANDLE input = StreamHandle(0);
    if (!enable || GetConsoleMode(input, &mode) == 0) return;
    // Ctrl-C still stops the program (processed input stays on).
    if (SetConsoleMode(input, (mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) |
                                  ENABLE_PROCESSED_INPUT) == 0) {
        return;
    }
    saved_ = std::make_unique<Saved>();
    saved_->mode = mode;
}

QuietKeys::~QuietKeys() {
    if (saved_) SetConsoleMode(StreamHandle(0), saved_->mode);
}

}  // namespace platform
