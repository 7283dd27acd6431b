// The image files beside the program: their path, their block count and a reader that
// gives their lines as the text-mode reading of the original program did.
#pragma once

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "upgrader/serial/Upgrader.h"

namespace upgrader {

inline constexpr std::size_t kPathPieceChars = 50;

// imagePath = the program's folder (with its closing separator) + name, or the file that
// the state's imageOverrides give for name.
void ImagePathFor(UpgradeState& state, const std::string& name);

// Logs imagePath in pieces of 50 characters that read in order from the top, counts the
// blocks of the image for jobKind ("Total blocks:"), resets the progress fields and sets
// imageLoaded. An image that cannot be opened or read to its end leaves imageLoaded false.
void LoadImageInfo(Upgrader& upgrader);

// The pieces of a path in the order they are logged (the last one ends on top): whole
// UTF-8 characters, never a byte sequence cut in two.
std::vector<std::string> PathPieces(const std::string& path);

// An S2 record outside 0xC000..0x13FFF: a block of an MCU image.
bool IsMcuBlock(std::string_view line);

// Reads an image line by line. Each line comes without its line end; a carriage return
// before the line feed (a file written on Windows) is dropped as well.
class ImageLines {
  public:
    bool Open(const std::string& path);
    // False at the end of the file or on a read error (Failed tells them apart).
    bool Next(std::string& line);
    bool Failed() const;
    void Close();

  private:
    std::ifstream file_;
};

}  // namespace upgrader
