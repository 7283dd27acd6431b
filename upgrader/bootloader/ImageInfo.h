// The image files beside the program: their path, their block count and a reader that
// gives their lines as the text-mode reading of the original program did.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/ImageCheck.h"
#include "image/ImageLines.h"
#include "upgrader/job/Upgrader.h"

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

// What an image at imagePath is worth before the port opens (every line a block for the
// DSP image, IsMcuBlock for the MCU ones).
image::ImageVerdict CheckImage(const UpgradeState& state, image::RecordFormat format);

// A refused image told to the user in the handlers' words, with its outcome: a file that
// cannot be opened as "cannot open file", an empty one as "<name> has no blocks!", a
// damaged one with the line that names the file, the line and what is wrong.
void RefuseImage(Upgrader& upgrader, std::string_view name, const image::ImageVerdict& verdict);
// The words of that refusal (empty for an image that may be flashed).
std::string RefusalText(std::string_view name, const image::ImageVerdict& verdict);

// The whole check of imagePath, before the device is touched: true when it may be
// flashed; otherwise it has been refused (RefuseImage).
bool ImageFlashable(Upgrader& upgrader, std::string_view name, image::RecordFormat format);

// The blocks of the image at path for a job of kind, as "Total blocks:" says (every line
// for the DSP image, IsMcuBlock for the MCU ones); nothing when it cannot be read whole.
std::optional<uint32_t> CountImageBlocks(const std::string& path, JobKind kind);

// An S2 record outside 0xC000..0x13FFF: a block of an MCU image.
bool IsMcuBlock(std::string_view line);

}  // namespace upgrader
