#include "station/cli/OperatorInput.h"

#include <unistd.h>

#include <cerrno>

namespace station::cli {

OperatorInput::OperatorInput(bool quietKeys) {
    if (!quietKeys || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios keys = saved_;
    // Ctrl-C still interrupts (ISIG stays on).
    keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    restore_ = tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0;
}

OperatorInput::~OperatorInput() {
    if (restore_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
}

std::vector<std::string> OperatorInput::Take() {
    std::vector<std::string> lines;
    char buffer[256];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        // The end of the input (a script's, or /dev/null): nothing more to read.
        open_ = false;
        return lines;
    }
    for (ssize_t i = 0; i < n; ++i) {
        const char c = buffer[i];
        if (c == '\n' || c == '\r') {
            lines.push_back(pending_);
            pending_.clear();
        } else if (c == 0x7F || c == '\b') {
            if (!pending_.empty()) pending_.pop_back();
        } else if (c >= 0x20 && pending_.size() < 64) {
            pending_.push_back(c);
        }
    }
    return lines;
}

}  // namespace station::cli
