#include "upgrader/bootloader/ImageInfo.h"

#include "image/Checksums.h"
#include "platform/System.h"
#include "upgrader/bootloader/Protocol.h"

namespace upgrader {
namespace {

using namespace protocol;

constexpr uint32_t kMcuSkipFirst = 0xC000;
constexpr uint32_t kMcuSkipLast = 0x13FFF;

// Byte offsets at which each UTF-8 character of text begins, and text's size at the end.
std::vector<std::size_t> CharacterStarts(const std::string& text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    starts.push_back(text.size());
    return starts;
}

}  // namespace

void ImagePathFor(UpgradeState& state, const std::string& name) {
    for (const auto& [overridden, file] : state.imageOverrides) {
        if (overridden == name) {
            state.imagePath.Set(file);
            return;
        }
    }
    std::string path = platform::ProgramPath();
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) path.erase(slash + 1);
    state.imagePath.Set(path + name);
}

std::vector<std::string> PathPieces(const std::string& path) {
    const std::vector<std::size_t> starts = CharacterStarts(path);
    const std::size_t characters = starts.size() - 1;
    auto piece = [&](std::size_t first) {
        const std::size_t last = std::min(first + kPathPieceChars, characters);
        return path.substr(starts[first], starts[last] - starts[first]);
    };
    if (characters < kPathPieceChars) return {path};
    if (characters < 2 * kPathPieceChars) return {piece(kPathPieceChars), piece(0)};
    return {piece(2 * kPathPieceChars), piece(kPathPieceChars), piece(0)};
}

bool IsMcuBlock(std::string_view line) {
    if (line.size() < 10 || line[1] != '2') return false;
    const uint32_t address = image::ParseHex6(line.substr(4, 6));
    return address < kMcuSkipFirst || address > kMcuSkipLast;
}

void LoadImageInfo(Upgrader& upgrader) {
    UpgradeState& state = upgrader.state;
    DialogOps& dialog = upgrader.dialog;
    state.imageLoaded = false;
    const std::string path = state.imagePath.Get();
    for (const std::string& piece : PathPieces(path)) dialog.LogLine(piece);

    state.totalBlocks = 0;
    ImageLines file;
    if (!file.Open(path)) return;
    const bool mcu = state.jobKind.load() == JobKind::UpdateMcu;
    uint32_t blocks = 0;
    std::string line;
    while (file.Next(line)) {
        if (!mcu || IsMcuBlock(line)) ++blocks;
    }
    // A folder of that name, or a file that fails half-way, is no image: finding that out
    // after the erase would leave the device blank.
    if (file.Failed()) return;
    state.totalBlocks = blocks;
    dialog.SetTotalBlocksText(std::to_string(blocks));
    dialog.LogLine(kTotalBlocks + std::to_string(blocks));
    file.Close();
    dialog.SetProgressPos(0);
    state.percentText.Set("0%");
    state.writtenBlocks = 0;
    dialog.RefreshTexts();
    state.imageLoaded = true;
}

bool ImageLines::Open(const std::string& path) {
    file_.open(path, std::ios::in | std::ios::binary);
    return file_.is_open();
}

bool ImageLines::Next(std::string& line) {
    if (!std::getline(file_, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

bool ImageLines::Failed() const {
    return file_.bad();
}

void ImageLines::Close() {
    file_.close();
}

}  // namespace upgrader
