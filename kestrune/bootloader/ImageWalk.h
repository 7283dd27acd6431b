// How kestrune's three data phases go through their images (see image/ImagePlan.h): the
// DSP and MCU images line by line, every line sent under its number; the module image by
// its blocks, the S2 records outside 0xC000..0x13FFF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "image/ImagePlan.h"

namespace kestrune {

enum class ImageKind { Dsp, Mcu, Module };

class ImageWalk {
  public:
    explicit ImageWalk(ImageKind kind) : kind_(kind) {}
    // The next line of the image, as the data phase read it.
    image::ImageStep Take(std::string_view line);
    // The image sum over the lines taken so far: what the MCU's device must answer after
    // the last line.
    uint16_t Sum() const { return sum_; }

  private:
    const ImageKind kind_;
    uint16_t sum_ = 0;
    uint32_t number_ = 0;
};

// What a run from the start would do with the image at path: the blocks as the job counts
// them, the data commands it sends and where it asks the device for its sum.
image::ImagePlan PlanImage(ImageKind kind, const std::string& path);

}  // namespace kestrune
