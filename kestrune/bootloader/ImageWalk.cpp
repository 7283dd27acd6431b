#include "kestrune/bootloader/ImageWalk.h"

#include "image/Checksums.h"
#include "kestrune/bootloader/ImagePrograms.h"
#include "kestrune/bootloader/ImageRecords.h"
#include "kestrune/image/ImageFile.h"

namespace kestrune {

image::ImageStep ImageWalk::Take(std::string_view line) {
    image::ImageStep step;
    switch (kind_) {
        case ImageKind::Dsp:
            // The line at 7FFE is verified first, then sent; its own sum is not added.
            step.verifyBefore = IsDspVerificationLine(line);
            if (!step.verifyBefore && IsIntelDataLine(line)) {
                sum_ = image::AddToImageSum(sum_, image::LineChecksum(line));
            }
            step.block = true;
            ++number_;
            break;
        case ImageKind::Mcu:
            // Verified once, after the last line, over every data line.
            if (IsIntelDataLine(line)) sum_ = image::AddToImageSum(sum_, image::LineChecksum(line));
            step.block = true;
            ++number_;
            break;
        case ImageKind::Module:
            if (IsModuleBlock(line)) {
                step.verifyBefore = IsModuleVerificationRecord(line);
                if (!step.verifyBefore) {
                    sum_ = image::AddToImageSum(sum_, image::SRecordChecksum(line));
                }
                step.block = true;
                ++number_;
            }
            break;
    }
    step.number = number_;
    step.askedSum = sum_;
    return step;
}

image::ImagePlan PlanImage(ImageKind kind, const std::string& path) {
    ImageWalk walk(kind);
    image::ImagePlan plan = image::WalkImageFile(path, walk, false);
    if (!plan.readable) return plan;
    // The MCU's device is asked once, after the last line.
    if (kind == ImageKind::Mcu) plan.sumChecks.push_back({plan.sent, walk.Sum()});
    plan.blocks = kind == ImageKind::Module ? CountModuleBlocks(path) : CountImageLines(path);
    return plan;
}

}  // namespace kestrune
