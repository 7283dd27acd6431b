// The reply line of an exchange, collected chunk by chunk as the bytes arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kestrune {

// A line ends at the last carriage return of the chunk in which the first one arrives, so a
// burst "ST2\rST3\r" is one line "ST2\rST3". The line is NUL-terminated in the destination;
// a line that does not fit there with its NUL is no line, and nothing is ever stored beyond
// the destination. Line noise before the line (image::IsLineNoise) is dropped as it comes.
class LineCollector {
  public:
    // destinationSize is at least 1.
    LineCollector(char* destination, std::size_t destinationSize);

    // One chunk of received bytes. Returns the line's length once a carriage return came,
    // 0 when the line did not fit, nothing while the line goes on (or the chunk is empty).
    std::optional<std::size_t> AddChunk(const uint8_t* chunk, std::size_t count);

  private:
    char* destination_;
    std::size_t capacity_;  // one byte stays free for the NUL
    std::size_t stored_ = 0;
    bool overflowed_ = false;
};

}  // namespace kestrune
