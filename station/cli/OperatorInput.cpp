/*
 * Turns raw bytes from standard input into typed lines, one read per Take, keeping an unfinished
 * line in pending_ for the next call.
 */
#include "station/cli/OperatorInput.h"

namespace station::cli {

OperatorInput::OperatorInput(bool quietKeys) : keys_(quietKeys) {}

OperatorInput::~OperatorInput() = default;

std::vector<std::string> OperatorInput::Take() {
    std::vector<std::string> lines;
    char buffer[256];
    const int n = platform::ReadInput(buffer, sizeof buffer);
    if (n == 0) {
        // The end of the input (a script's, or /dev/null): nothing more to read.
        open_ = false;
        return lines;
    }
    // A negative n skips the loop and leaves the input open.
    for (int i = 0; i < n; ++i) {
        const char c = buffer[i];
        // A CR LF pair gives the line and then an empty one, which the caller must ignore.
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
