// An image is read from the disk once per job. While a hold is open, the first read of an
// image file keeps its bytes, and every later read of that path (the check before the port
// opens, the block count, the data phase, the SHA-256 in the record) gets those same bytes:
// what is checked is what is sent, and the record's hash is the hash of what was sent, even
// when the file is copied over while a board is being flashed.
//
// A job holds its images for as long as it runs; a console front end for its whole run; a
// production station for its whole shift, so that every board of the shift gets the image
// the station checked at its start. Holds nest; the last one to close forgets the bytes, so
// the dialogs' next job reads the file afresh.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace image {

class ImageHold {
public:
    ImageHold();
    ~ImageHold();
    ImageHold(const ImageHold&) = delete;
    ImageHold& operator=(const ImageHold&) = delete;
};

// The bytes of the image file at path as the open holds keep them: the kept ones, or read
// now (and kept). Nothing when no hold is open, or when path is no plain file that reads to
// its end; a reader then goes to the file itself and says what it finds there.
std::shared_ptr<const std::string> HeldImageBytes(const std::string& path);

// The whole file at path as it is on the disk now, or nothing when it is no plain file that
// reads to its end.
std::shared_ptr<const std::string> ReadImageBytes(const std::string& path);

// The size in bytes of the image at path as it is held (or, when it is not, as it is on the
// disk now); nothing when there is no plain file.
std::optional<uint64_t> ImageSize(const std::string& path);

}  // namespace image
