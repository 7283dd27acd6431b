// The check command of both console front ends: what a job would do with an image, told
// without a device and without opening a port. The program works the figures out with its
// jobs' own functions (the pre-flight check, the block count, the walk through the image);
// this is how they are shown, as text or as one JSON result record.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "console/ConsoleOutput.h"
#include "image/ImageCheck.h"
#include "image/ImagePlan.h"

namespace console {

struct ImageCheckReport {
    std::string kind;      // "dsp", "mcu", "module": the job the image is for
    std::string protocol;  // the upgrader's MCU image: "numbered" or "legacy"; else empty
    image::RecordFormat format = image::RecordFormat::IntelHex;
    std::string image;            // its path
    image::ImageVerdict verdict;  // the job's pre-flight check
    std::string refusal;          // the job's own line for a refused image
    image::ImagePlan plan;        // the job's walk through it
};

// The records of the image by type ("00", "01", "04" for Intel HEX; "S0", "S2", "S8" for
// S-records; "other" for lines that are neither), as a reader of the file sees them.
std::map<std::string, uint32_t> CountRecordTypes(const std::string& path,
                                                 image::RecordFormat format);

// Writes the report and returns the exit status: 0 when the image can be flashed, 1 when
// the job would refuse it.
int WriteImageCheck(ConsoleOutput& out, const ImageCheckReport& report);

}  // namespace console
