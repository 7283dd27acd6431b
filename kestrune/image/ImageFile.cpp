#include "kestrune/image/ImageFile.h"

#include <string>
#include <vector>

#include "image/ImageLines.h"
#include "image/TextPieces.h"
#include "platform/FileAttributes.h"
#include "platform/ProgramPath.h"

namespace kestrune {

namespace {

// The log list is narrow: a long path goes in pieces of this many characters (not bytes:
// a folder name in Chinese is three bytes a character), and only the first three pieces
// are shown.
constexpr std::size_t kPathPiece = 50;
constexpr std::size_t kPathPieces = 3;

}  // namespace

// The blocks are the records the data phase sends: read as it reads them, so that the
// count, the line numbers and the progress agree (a blank line is no block).
uint32_t CountImageLines(const std::string& path) {
    image::ImageLines file;
    if (!file.Open(path)) return 0;
    uint32_t count = 0;
    std::string line;
    while (file.Next(line)) ++count;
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
