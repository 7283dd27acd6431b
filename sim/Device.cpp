#include "sim/Device.h"

namespace sim {
namespace {

// Line noise without a carriage return must not grow the buffer without end; no line
// of the protocols comes near this length.
constexpr std::size_t kMaxPending = 4096;

}  // namespace

std::string LineStyle::Line(const std::string& text) const {
    std::string line = text;
    if (!noiseInside.empty() && !line.empty()) line.insert(1, noiseInside);
    line += crlf ? "\r\n" : "\r";
    return line;
}

void LineDevice::Feed(const uint8_t* bytes, std::size_t count, Replies& out) {
    for (std::size_t i = 0; i < count; ++i) {
        const char c = static_cast<char>(bytes[i]);
        if (c == '\r') {
            const std::string line = std::move(pending_);
            pending_.clear();
            OnLine(line, out);
            continue;
        }
        if (pending_.size() >= kMaxPending) {
            pending_.erase(0, pending_.size() - kMaxPending / 2);
        }
        pending_.push_back(c);
    }
}

}  // namespace sim
