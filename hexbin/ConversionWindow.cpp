#include "hexbin/ConversionWindow.h"

#include <cstring>

namespace hexbin {

void PlaceRecord(ConversionWindow& window, int32_t rel, const uint8_t* data, int16_t n) {
    if (rel < 0 || rel >= kWindowSize) return;
    if (n > 0) {
        const int32_t room = kWindowSize - rel;
        const int32_t stored = n < room ? n : room;
        std::memcpy(window.bytes + rel, data, static_cast<size_t>(stored));
    }
    int32_t end = rel + n;
    if (end > kWindowSize) end = kWindowSize;
    if (end > window.windowEnd) window.windowEnd = end;
}

int32_t WriteWindow(const ConversionWindow& window, std::FILE* output, int32_t first,
                    int32_t last) {
    constexpr int32_t kPiece = 512;
    int32_t pos = first;
    // The window is one contiguous block, so each piece goes to the file straight from it;
    // the stream does the staging.
    while (pos != last + 1) {
        const int32_t remaining = last + 1 - pos;
        const int32_t piece = remaining < kPiece ? remaining : kPiece;
        const size_t taken = std::fwrite(window.bytes + pos, 1, static_cast<size_t>(piece), output);
        pos += static_cast<int32_t>(taken);
        if (piece < kPiece || taken < static_cast<size_t>(piece)) break;
    }
    return pos - 1;
}

}  // namespace hexbin
