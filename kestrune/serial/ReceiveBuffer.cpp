#include "kestrune/serial/ReceiveBuffer.h"

#include <algorithm>

namespace kestrune {

namespace {

constexpr int32_t kRing = static_cast<int32_t>(ReceiveBuffer::kSize);

int32_t Next(int32_t index) {
    return index + 1 == kRing ? 0 : index + 1;
}

}  // namespace

void ReceiveBuffer::Reset() {
    std::lock_guard lock(mutex_);
    data_.fill(0);
    readIndex_ = 0;
    writeIndex_ = 0;
}

void ReceiveBuffer::Append(const uint8_t* bytes, std::size_t count) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < count; ++i) {
        data_[static_cast<std::size_t>(writeIndex_)] = bytes[i];
        writeIndex_ = Next(writeIndex_);
        // Catching up with the reader would make a full ring look empty: let the oldest
        // unread byte go instead, so the reader always finds the newest bytes in order.
        if (writeIndex_ == readIndex_) readIndex_ = Next(readIndex_);
    }
}

std::size_t ReceiveBuffer::TakeBytes(uint8_t* destination, std::size_t n) {
    std::lock_guard lock(mutex_);
    std::size_t copied = 0;
    while (copied < n && readIndex_ != writeIndex_) {
        destination[copied++] = data_[static_cast<std::size_t>(readIndex_)];
        readIndex_ = Next(readIndex_);
    }
    return copied;
}

std::size_t ReceiveBuffer::TakeAll(uint8_t* destination, std::size_t max) {
    return TakeBytes(destination, max);
}

std::size_t ReceiveBuffer::Unread() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>((writeIndex_ - readIndex_ + kRing) % kRing);
}

}  // namespace kestrune
