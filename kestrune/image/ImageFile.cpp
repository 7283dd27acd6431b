#include "kestrune/image/ImageFile.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/TextPieces.h"
#include "platform/System.h"

namespace kestrune {

namespace {

// The log list is narrow: a long path goes in pieces of this many characters (not bytes:
// a folder name in Chinese is three bytes a character), and only the first three pieces
// are shown.
constexpr std::size_t kPathPiece = 50;
constexpr std::size_t kPathPieces = 3;

}  // namespace

uint32_t CountImageLines(const std::string& path) {
    // A pipe or a device by that name is no image: its open or its reading would not end.
    if (std::error_code ec; !std::filesystem::is_regular_file(path, ec)) return 0;
    std::ifstream file(path);
    if (!file.is_open()) return 0;
    uint32_t count = 0;
    std::string line;
    // getline counts a last line without line end and adds none for a final line end.
    while (std::getline(file, line)) ++count;
    return count;
}

bool LocateImage(JobState& job, const std::string& name) {
    if (!job.imageOverride.empty()) {
        job.imagePath = job.imageOverride;
        return platform::FileAttributesExist(job.imagePath);
    }
    std::string folder = platform::ProgramPath();
    const std::size_t slash = folder.rfind('/');
    folder.erase(slash == std::string::npos ? 0 : slash + 1);
    job.imagePath = folder + name;
    return platform::FileAttributesExist(job.imagePath);
}

void PrepareImage(JobState& job, DialogOps& dialog) {
    const std::string& path = job.imagePath;
    const std::vector<std::string> pieces = image::TextPieces(path, kPathPiece, kPathPieces);
    // The newest log line is on top: the last piece goes first so they read in order.
    for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) dialog.LogLine(*piece);

    job.totalBlocks = 0;
    const JobKind kind = job.jobKind.load();
    if (kind == JobKind::UpdateMcu || kind == JobKind::UpdateDsp) {
        const uint32_t count = CountImageLines(path);
        job.totalBlocks = count;
        dialog.SetTotalBlocksText(std::to_string(count));
        dialog.LogLine("Total blocks:" + std::to_string(count));
    }

    dialog.SetProgressPos(0);
    job.percentText.Set("0%");
    job.writtenBlocks = 0;
}

}  // namespace kestrune
