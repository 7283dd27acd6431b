/*
 * Handles terminal size, output and key input on plain file descriptors. Input takes two steps:
 * WaitForInput reports that standard input is ready, then ReadInput takes the bytes. A QuietKeys
 * object, while it lives, lets keys arrive without Enter and without echo.
 */
#include "platform/Terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ShutdownRequest.h"
#include "platform/posix/WakeFd.h"

namespace platform {

bool IsTerminal(int stream) {
    return isatty(stream) == 1;
}

int TerminalColumns(int stream) {
    winsize size{};
    if (ioctl(stream, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 0;
}

int TerminalRows(int stream) {
    winsize size{};
    if (ioctl(stream, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
    return 0;
}

bool WriteStream(int stream, const void* bytes, std::size_t count) {
    const char* at = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t n = write(stream, at, count);
        if (n < 0 && errno == EINTR) continue;
        // A short write is no failure: with 10 bytes asked and 4 taken, the loop goes on with the
        // other 6.
        if (n <= 0) return false;  // a reader that has gone (EPIPE)
        at += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

InputWait WaitForInput(bool watchInput, int timeoutMs, const WakeHandle* wake) {
    for (;;) {
        // poll skips a negative descriptor, so an unused source keeps its slot and the indexes
        // below stay fixed.
        pollfd fds[3] = {{WakeFdOf(ShutdownWake()), POLLIN, 0},
                         {wake != nullptr ? WakeFdOf(*wake) : -1, POLLIN, 0},
                         {watchInput ? STDIN_FILENO : -1, POLLIN, 0}};
        const int ready = poll(fds, 3, timeoutMs < 0 ? -1 : timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return InputWait::Woken;  // nothing to wait on: as if told to stop
        // Tested before the input, so a stop request wins over keys already waiting.
        if (fds[0].revents != 0 || fds[1].revents != 0 || ShutdownRequested()) {
            return InputWait::Woken;
        }
        // A hang-up counts as ready, so that the caller reads and learns of the end.
        if ((fds[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0) return InputWait::Ready;
        return InputWait::TimedOut;
    }
}

int ReadInput(void* buffer, std::size_t max) {
    const ssize_t n = read(STDIN_FILENO, buffer, max);
    // -1 means try again; 0 means end of input or a lasting error.
    if (n < 0) return errno == EINTR || errno == EAGAIN ? -1 : 0;
    return static_cast<int>(n);
}

struct QuietKeys::Saved {
    termios settings{};
};

QuietKeys::QuietKeys(bool enable) {
    termios saved{};
    if (!enable || tcgetattr(STDIN_FILENO, &saved) != 0) return;
    termios keys = saved;
    // Ctrl-C still interrupts (ISIG stays on).
    keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) != 0) return;
    // Filled only once the change has succeeded, so the destructor restores nothing that was never
    // altered.
    saved_ = std::make_unique<Saved>();
    saved_->settings = saved;
}

QuietKeys::~QuietKeys() {
    if (saved_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_->settings);
}

}  // namespace platform
