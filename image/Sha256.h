// SHA-256 of an image file, so that a production line's records say exactly which
// firmware went into which board.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace image {

class Sha256 {
public:
    Sha256();
    void Update(const void* bytes, std::size_t count);
    // 64 lower-case hex digits. The object is spent afterwards.
    std::string HexDigest();

private:
    void Block(const uint8_t* block);
    uint32_t state_[8];
    uint8_t pending_[64];
    std::size_t pendingCount_ = 0;
    uint64_t totalBytes_ = 0;
};

// The digest of a file's bytes; nothing when it cannot be read to its end.
std::optional<std::string> FileSha256(const std::string& path);

}  // namespace image
