#include "kestrune/serial/LineCollector.h"

#include <algorithm>
#include <cstring>

#include "image/ReplyNoise.h"

namespace kestrune {

namespace {
constexpr uint8_t kCarriageReturn = 13;
}  // namespace

LineCollector::LineCollector(char* destination, std::size_t destinationSize)
    : destination_(destination), capacity_(destinationSize - 1) {
    destination_[0] = '\0';
}

std::optional<std::size_t> LineCollector::AddChunk(const uint8_t* chunk, std::size_t count) {
    if (stored_ == 0 && !overflowed_) {
        // Line noise before the reply is no part of it: it is dropped before the reply is
        // judged, in whatever chunks it comes.
        const std::size_t noise =
            image::LeadingNoise({reinterpret_cast<const char*>(chunk), count});
        chunk += noise;
        count -= noise;
    }
    if (count == 0) return std::nullopt;

    const std::size_t fit = std::min(count, capacity_ - stored_);
    std::memcpy(destination_ + stored_, chunk, fit);

    std::size_t cr = count;
    while (cr > 0 && chunk[cr - 1] != kCarriageReturn) --cr;
    if (cr > 0) {
        const std::size_t end = stored_ + (cr - 1);
        if (!overflowed_ && end <= capacity_) {
            destination_[end] = '\0';
            return end;
        }
        // The line was longer than the destination: what is stored is not the reply.
        destination_[stored_ + fit] = '\0';
        return 0;
    }
    stored_ += fit;
    destination_[stored_] = '\0';
    if (fit < count) overflowed_ = true;
    return std::nullopt;
}

}  // namespace kestrune
