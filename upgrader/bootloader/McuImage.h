// What the two MCU routines share about the image: the line at which the device's sum is
// checked, and the steps of that check and of a block that did not go through.
#pragma once

#include <cstdint>
#include <string_view>

#include "upgrader/bootloader/ImageInfo.h"
#include "upgrader/job/Upgrader.h"

namespace upgrader {

// Characters 5 to 9 are "23FFE" (an address field ending in 23FFE): before this line is
// sent, the device's sum is compared with the image's.
bool IsMcuVerifyLine(std::string_view line);

// "Verify flash data..............." and the device's sum over readsPerCycle reads of
// readTimeoutMs in each of cycles; "Verify flash data ok!" when it agrees (unconfirmed
// becomes None). A device that answers without a sum is let through: its Warning line
// stands in place of the "ok" line and unconfirmed says NoSum. Otherwise the image is
// closed, the run fails with "Verify flash data fail!" and false is returned.
bool VerifyMcuSum(Upgrader& upgrader, image::ImageLines& file, uint16_t sum, int cycles,
                  int readsPerCycle, uint32_t readTimeoutMs,
                  outcome::UnverifiedReason& unconfirmed);

// A block that the device did not take: the image closed, the run failed with "Write
// fail!" and "Reflash fault!" shown (not when the program is ending: nobody is left to
// tell).
void ReportWriteFail(Upgrader& upgrader, image::ImageLines& file);

// The end of the image: false (and a failed run) when it could not be read to its end.
bool CloseMcuImage(Upgrader& upgrader, image::ImageLines& file);

}  // namespace upgrader
