/*
 * Finds the image file for a job, decides whether it may be flashed and prepares the dialog's
 * counters for it. The path in the state links the steps: ImagePathFor sets it, and the check, the
 * refusal and the loading read it back. Checking and loading each read the file for themselves,
 * and one block test serves both for MCU images, so the total shown follows the same rule as the
 * check.
 */
#include "upgrader/bootloader/ImageInfo.h"

#include "image/Checksums.h"
#include "image/TextPieces.h"
#include "platform/ProgramPath.h"
#include "upgrader/bootloader/Protocol.h"

namespace upgrader {
namespace {

using namespace protocol;

// Both ends belong to the skipped range: 0xBFFF and 0x14000 are blocks, 0xC000 and 0x13FFF are
// not.
constexpr uint32_t kMcuSkipFirst = 0xC000;
constexpr uint32_t kMcuSkipLast = 0x13FFF;

}  // namespace

void ImagePathFor(UpgradeState& state, const std::string& name) {
    // The first override for the name wins, and its file is used as given, without the program's
    // folder.
    for (const auto& [overridden, file] : state.imageOverrides) {
        if (overridden == name) {
            state.imagePath.Set(file);
            return;
        }
    }
    std::string path = platform::ProgramPath();
    const std::size_t slash = path.rfind('/');
    // Keeps the slash, so /opt/vexa/upgrader becomes /opt/vexa/ and the name can follow directly.
    if (slash != std::string::npos) path.erase(slash + 1);
    state.imagePath.Set(path + name);
}

std::vector<std::string> PathPieces(const std::string& path) {
    std::vector<std::string> pieces = image::TextPieces(path, kPathPieceChars, 3);
    // A path that ends on a piece's boundary (50 or 100 characters) is logged with the
    // empty piece after it.
    if (pieces.size() < 3 && image::CharacterCount(pieces.back()) == kPathPieceChars) {
        // A path of exactly 50 characters gives two pieces, and the empty one is logged first.
        pieces.emplace_back();
    }
    // Reversed because the log shows its newest line on top: the start of the path has to be
    // logged last.
    return {pieces.rbegin(), pieces.rend()};
}

image::ImageVerdict CheckImage(const UpgradeState& state, image::RecordFormat format) {
    return image::CheckBeforeFlashing(state.imagePath.Get(), format,
                                      format == image::RecordFormat::SRecord ? IsMcuBlock
                                                                            : nullptr);
}

std::string RefusalText(std::string_view name, const image::ImageVerdict& verdict) {
    // The handlers' words for a file they cannot open, and which of the three it is.
    switch (verdict.refusal) {
        case outcome::ImageReason::Missing:
            return std::string(kCannotOpenFile) + ": " + std::string(name) + kNoSuchImage;
        case outcome::ImageReason::Folder:
            return std::string(kCannotOpenFile) + ": " + std::string(name) + kImageIsAFolder;
        case outcome::ImageReason::Unreadable:
            return std::string(kCannotOpenFile) + ": " + std::string(name) + kImageUnreadable;
        case outcome::ImageReason::Empty:
            return std::string(name) + kNoBlocks;
        case outcome::ImageReason::Damaged:
            // A verdict of Damaged must carry its damage record, which is dereferenced here
            // without a test.
            return image::DamageText(name, *verdict.damage);
        case outcome::ImageReason::None:
            break;
    }
    return {};
}

void RefuseImage(Upgrader& upgrader, std::string_view fixedName,
                 const image::ImageVerdict& verdict) {
    // Recorded before anything is shown: the message box below waits for the user, and the state
    // already tells the outcome meanwhile.
    upgrader.state.outcome.Set(outcome::ImageRefused(verdict.refusal));
    if (verdict.refusal == outcome::ImageReason::None) return;
    const std::string path = upgrader.state.imagePath.Get();
    const std::string text = RefusalText(image::ImageName(path, fixedName), verdict);
    if (verdict.refusal == outcome::ImageReason::Empty ||
        verdict.refusal == outcome::ImageReason::Damaged) {
        upgrader.dialog.LogError(text);
        return;
    }
    // The handlers' message box for a file they cannot open, and in the log where it was
    // looked for: a technician's first clue.
    upgrader.dialog.MessageBox(text, "");
    const std::size_t slash = path.find_last_of('/');
    upgrader.dialog.LogLine(
        kImageLookedIn + (slash == std::string::npos ? std::string(".") : path.substr(0, slash)));
}

// On success neither the outcome nor the dialog is touched; on refusal the user has already been
// told, so a caller only has to stop.
bool ImageFlashable(Upgrader& upgrader, std::string_view name, image::RecordFormat format) {
    const image::ImageVerdict verdict = CheckImage(upgrader.state, format);
    if (verdict.refusal == outcome::ImageReason::None) return true;
    RefuseImage(upgrader, name, verdict);
    return false;
}

// Zero and nothing differ: a readable file without blocks gives 0, an unreadable one gives no
// value.
std::optional<uint32_t> CountImageBlocks(const std::string& path, JobKind kind) {
    image::ImageLines file;
    if (!file.Open(path)) return std::nullopt;
    const bool mcu = kind == JobKind::UpdateMcu;
    uint32_t blocks = 0;
    std::string line;
    while (file.Next(line)) {
        if (!mcu || IsMcuBlock(line)) ++blocks;
    }
    // A folder of that name, or a file that fails half-way, is no image: finding that out
    // after the erase would leave the device blank.
    if (file.Failed()) return std::nullopt;
    return blocks;
}

bool IsMcuBlock(std::string_view line) {
    // The type digit is at index 1 and the six address digits at 4 to 9, after the two of the byte
    // count, hence the minimum of 10 characters. S214014000... has address 0x014000, just past the
    // skipped range, and counts.
    if (line.size() < 10 || line[1] != '2') return false;
    const uint32_t address = image::ParseHex6(line.substr(4, 6));
    return address < kMcuSkipFirst || address > kMcuSkipLast;
}

void LoadImageInfo(Upgrader& upgrader) {
    UpgradeState& state = upgrader.state;
    DialogOps& dialog = upgrader.dialog;
    // Cleared first and set again only at the very end, so the early return below leaves it false,
    // with a total of 0. The job kind and the path must be set before this call, as they decide
    // what is counted.
    state.imageLoaded = false;
    const std::string path = state.imagePath.Get();
    for (const std::string& piece : PathPieces(path)) dialog.LogLine(piece);

    state.totalBlocks = 0;
    const std::optional<uint32_t> counted = CountImageBlocks(path, state.jobKind.load());
    if (!counted) return;
    const uint32_t blocks = *counted;
    state.totalBlocks = blocks;
    dialog.SetTotalBlocksText(std::to_string(blocks));
    dialog.LogLine(kTotalBlocks + std::to_string(blocks));
    dialog.SetProgressPos(0);
    // The percentage and the written count live in the state, so they are reset before
    // RefreshTexts is called.
    state.percentText.Set("0%");
    state.writtenBlocks = 0;
    dialog.RefreshTexts();
    state.imageLoaded = true;
}

}  // namespace upgrader
