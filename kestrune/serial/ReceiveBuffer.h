// The 512-byte ring in which the exchange collects received bytes. The job thread both
// fills and empties it now; each operation still takes its (uncontended) lock, so the ring
// stays whole should a reader on another thread ever look at it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace kestrune {

class ReceiveBuffer {
public:
    static constexpr std::size_t kSize = 512;

    void Reset();
    // Stores the bytes at the write position. When the ring is full (511 unread bytes) the
    // oldest unread bytes give way, so what remains is always the newest data, in order.
    void Append(const uint8_t* bytes, std::size_t count);
    std::size_t TakeBytes(uint8_t* destination, std::size_t n);
    // Copies at most max unread bytes (the whole ring fits in 511).
    std::size_t TakeAll(uint8_t* destination, std::size_t max);
    std::size_t Unread() const;

private:
    mutable std::mutex mutex_;
    std::array<uint8_t, kSize> data_{};
    int32_t readIndex_ = 0;
    int32_t writeIndex_ = 0;
};

}  // namespace kestrune
