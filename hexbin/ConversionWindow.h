// The one memory of a conversion run: a zero-filled window of 256 K bytes into which both
// conversions place their records, and the writer that puts its filled part into a file.
#pragma once

#include <cstdint>
#include <cstdio>

namespace hexbin {

inline constexpr int32_t kWindowSize = 262144;  // 256 K bytes, 0x40000

struct ConversionWindow {
    // kWindowSize bytes, all 0x00 when obtained; window offset 0 stands for the base the
    // user gave (CODE segment or start address).
    uint8_t* bytes = nullptr;
    // One past the highest offset a placed record reaches; 0 while nothing was placed.
    // Never above kWindowSize.
    int32_t windowEnd = 0;
};

// Stores the n data bytes of a record whose first byte belongs at window offset rel and
// raises windowEnd to rel + n (at most kWindowSize). A record that starts outside the
// window is skipped whole; bytes that run past its top are dropped. A record with n = 0
// still raises windowEnd to rel, and one with n below 0 stores nothing but may raise it
// to rel + n.
void PlaceRecord(ConversionWindow& window, int32_t rel, const uint8_t* data, int16_t n);

// Writes the window bytes first..last inclusive to output in pieces of 512 bytes and
// returns the offset of the last byte the file took: last when everything went out,
// less after a failed or short write (the writing stops there).
int32_t WriteWindow(const ConversionWindow& window, std::FILE* output, int32_t first, int32_t last);

}  // namespace hexbin
