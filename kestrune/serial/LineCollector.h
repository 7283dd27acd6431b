// The reply line of an exchange, collected chunk by chunk as the bytes arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// A line ends at the last carriage return of the chunk in which the first one arrives, so a
// burst "ST2\rST3\r" is one line "ST2\rST3". The line is NUL-terminated in the destination;
// a line that does not fit there with its NUL is no line, and nothing is ever stored beyond
// the destination. Line noise (image::IsLineNoise) is dropped wherever it stands, and so is
// what comes before the reply begins (image::IsBeforeReply: the LF of a CR LF line end).
class LineCollector {
  public:
    // destinationSize is at least 1.
    LineCollector(char* destination, std::size_t destinationSize);

    // One chunk of received bytes. Returns the line's length once a carriage return came,
    // 0 when the line did not fit, nothing while the line goes on (or the chunk is empty).
    std::optional<std::size_t> AddChunk(const uint8_t* chunk, std::size_t count);

    // Once the line has ended: the bytes of its last chunk after the carriage return, the
    // beginning of whatever the device said next (noise already dropped).
    std::string_view Rest() const { return rest_; }

  private:
    char* destination_;
    std::size_t capacity_;  // one byte stays free for the NUL
    std::size_t stored_ = 0;
    bool overflowed_ = false;
    std::string kept_;  // the chunk without its noise
    std::string rest_;
};

}  // namespace kestrune
