#include "upgrader/bootloader/ImageWalk.h"

#include "image/Checksums.h"
#include "upgrader/bootloader/ImageInfo.h"
#include "upgrader/bootloader/McuImage.h"

namespace upgrader {
namespace {

// The line at address 3FFE: the device's sum is checked before it is sent.
bool IsDspVerifyLine(std::string_view line) {
    return line.size() >= 7 && line.substr(3, 4) == "3FFE";
}

bool IsDataRecord(std::string_view line) {
    return line.size() > 8 && line[8] == '0';
}

}  // namespace

image::ImageStep ImageWalk::Take(std::string_view line) {
    image::ImageStep step;
    switch (kind_) {
        case ImageKind::Dsp:
            // Skipped lines count as well: the device's sum covers what it already holds.
            step.verifyBefore = IsDspVerifyLine(line);
            if (!step.verifyBefore && IsDataRecord(line)) {
                sum_ = image::AddToImageSum(sum_, image::LineChecksum(line));
            }
            step.block = true;
            ++number_;
            step.askedSum = sum_;
            break;
        case ImageKind::McuNumbered:
            if (IsMcuBlock(line)) {
                step.verifyBefore = IsMcuVerifyLine(line);
                if (!step.verifyBefore) {
                    sum_ = image::AddToImageSum(sum_, image::SRecordChecksum(line));
                }
                step.block = true;
                ++number_;
            }
            step.askedSum = sum_;
            break;
        case ImageKind::McuLegacy:
            // Tested on every line, block or not; the device sums everything it holds, the
            // verification record included, once it has been checked.
            step.verifyBefore = IsMcuVerifyLine(line);
            step.askedSum = sum_;
            if (IsMcuBlock(line)) {
                sum_ = image::AddToImageSum(sum_, image::SRecordChecksum(line));
                step.block = true;
                ++number_;
            }
            break;
    }
    step.number = number_;
    return step;
}

image::ImagePlan PlanImage(ImageKind kind, const std::string& path) {
    ImageWalk walk(kind);
    // The DSP routine takes each line with its carriage return.
    image::ImagePlan plan = image::WalkImageFile(path, walk, kind == ImageKind::Dsp);
    if (!plan.readable) return plan;
    const std::optional<uint32_t> blocks =
        CountImageBlocks(path, kind == ImageKind::Dsp ? JobKind::UpdateDsp : JobKind::UpdateMcu);
    plan.blocks = blocks.value_or(0);
    return plan;
}

}  // namespace upgrader
