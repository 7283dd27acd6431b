// How vexa-upgrader's data phases go through their images (see image/ImagePlan.h): the
// DSP image line by line, each line with its carriage return; the MCU images by their
// blocks, the S2 records outside 0xC000..0x13FFF, as the numbered or the legacy protocol
// takes them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "image/ImagePlan.h"
#include "upgrader/job/UpgradeState.h"

namespace upgrader {

enum class ImageKind { Dsp, McuNumbered, McuLegacy };

class ImageWalk {
  public:
    explicit ImageWalk(ImageKind kind) : kind_(kind) {}
    // The next line of the image, as the routine holds it (the DSP routine's with its
    // carriage return appended, the MCU routines' without).
    image::ImageStep Take(std::string_view line);

  private:
    const ImageKind kind_;
    uint16_t sum_ = 0;
    uint32_t number_ = 0;
};

// What a run from the start would do with the image at path: the blocks as the job counts
// them ("Total blocks:"), the data commands it sends and where it asks for the sum.
image::ImagePlan PlanImage(ImageKind kind, const std::string& path);

}  // namespace upgrader
