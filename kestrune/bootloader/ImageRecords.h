// The line classes of kestrune's images; the lines come from image::ImageLines.
#pragma once

#include <cstdint>
#include <string_view>

#include "image/ImageLines.h"

namespace kestrune {

// Line classes of the images.
bool IsIntelDataLine(std::string_view line);             // position 9 is "0"
bool IsDspVerificationLine(std::string_view line);       // positions 4 to 7 are "7FFE"
bool IsS2Record(std::string_view line);                  // position 2 is "2"
uint32_t ModuleAddress(std::string_view line);           // ParseHex6 of positions 5 to 10
bool IsModuleExcluded(uint32_t address);                 // 0xC000 to 0x13FFF
bool IsModuleVerificationRecord(std::string_view line);  // positions 6 to 10 are "1BFFF"
// An S2 record outside the excluded window: one block of a module image.
bool IsModuleBlock(std::string_view line);

}  // namespace kestrune
