// How a job's data phase goes through its image, as values: for each line, whether it is
// sent and under which number, and where the device is asked for its sum with the sum it
// must answer. Each program's data phases take their lines through a walk of their own
// that gives these steps, and the image check of the console front ends runs the same walk
// with nothing sent, so that the check and a run can never count differently.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/ImageLines.h"

namespace image {

// One line of an image as the data phase takes it.
struct ImageStep {
    bool block = false;         // the line goes to the device as a data command
    uint32_t number = 0;        // its line or block number (the last one reached, if not sent)
    bool verifyBefore = false;  // the device is asked for its sum before this line is sent
    uint16_t askedSum = 0;      // the image sum the device must answer then
};

// A point of a run from the start at which the device's sum is compared with the image's.
struct SumCheck {
    uint32_t afterBlocks = 0;  // the data commands sent before it
    uint16_t sum = 0;
};

// What a run from the first block would do with an image.
struct ImagePlan {
    bool readable = false;
    uint32_t blocks = 0;  // the blocks as the job counts them ("Total blocks:")
    uint32_t sent = 0;    // the data commands it sends
    std::vector<SumCheck> sumChecks;
};

// A step into the plan: a data command counted, a sum check noted.
inline void AddStep(ImagePlan& plan, const ImageStep& step) {
    if (step.verifyBefore) plan.sumChecks.push_back({plan.sent, step.askedSum});
    if (step.block) ++plan.sent;
}

// The lines of the image at path through walk (its Take(line) gives an ImageStep), each
// line as the data phase holds it: with its carriage return appended when withReturn.
// The blocks as the job counts them are the caller's to add.
template <class Walk>
ImagePlan WalkImageFile(const std::string& path, Walk& walk, bool withReturn) {
    ImagePlan plan;
    ImageLines lines;
    if (!lines.Open(path)) return plan;
    std::string line;
    while (lines.Next(line)) {
        if (withReturn) line += '\r';
        AddStep(plan, walk.Take(line));
    }
    plan.readable = !lines.Failed();
    return plan;
}

}  // namespace image
