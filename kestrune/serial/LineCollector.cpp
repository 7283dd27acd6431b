#include "kestrune/serial/LineCollector.h"

#include <algorithm>
#include <cstring>

#include "image/ReplyNoise.h"

namespace kestrune {

namespace {
constexpr char kCarriageReturn = 13;
}  // namespace

LineCollector::LineCollector(char* destination, std::size_t destinationSize)
    : destination_(destination), capacity_(destinationSize - 1) {
    destination_[0] = '\0';
}

std::optional<std::size_t> LineCollector::AddChunk(const uint8_t* chunk, std::size_t count) {
    // Noise is no part of the reply, wherever it stands and in whatever chunks it comes;
    // before the reply begins, neither is the LF that a CR LF line end left behind.
    kept_.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char byte = chunk[i];
        const bool begun = stored_ > 0 || overflowed_ || !kept_.empty();
        if (begun ? image::IsLineNoise(byte) : image::IsBeforeReply(byte)) continue;
        kept_.push_back(static_cast<char>(byte));
    }
    if (kept_.empty()) return std::nullopt;

    const std::size_t fit = std::min(kept_.size(), capacity_ - stored_);
    std::memcpy(destination_ + stored_, kept_.data(), fit);

    const std::size_t cr = kept_.rfind(kCarriageReturn);
    if (cr != std::string::npos) {
        rest_.assign(kept_, cr + 1);
        const std::size_t end = stored_ + cr;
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
    if (fit < kept_.size()) overflowed_ = true;
    return std::nullopt;
}

}  // namespace kestrune
