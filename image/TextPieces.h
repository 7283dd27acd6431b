// Cutting a text for a narrow log list: both programs show an image's path in pieces.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace image {

// The first maxPieces pieces of at most pieceLength characters each, first piece first;
// an empty text gives one empty piece. Characters are counted in UTF-8 and a piece never
// ends inside one, so folder names in any script come out whole; a byte that does not
// belong to a well-formed character counts as one character and is kept as it is.
std::vector<std::string> TextPieces(std::string_view text, std::size_t pieceLength,
                                    std::size_t maxPieces);

}  // namespace image
