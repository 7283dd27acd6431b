// Finding an image file beside the program and counting its blocks.
#pragma once

#include <string>

#include "kestrune/job/DialogOps.h"
#include "kestrune/job/JobState.h"

namespace kestrune {

// imagePath = the program's folder + name (or the job's imageOverride, when one is set);
// true if the entry exists (a folder counts).
bool LocateImage(JobState& job, const std::string& name);

// The blocks of a DSP or MCU image: its records, as the data phase reads them and
// "Total blocks:" says.
uint32_t CountImageLines(const std::string& path);

// Logs imagePath (in pieces of 50 characters, newest on top, so they read in order),
// counts the records for DSP and MCU jobs ("Total blocks:"), resets the progress values.
void PrepareImage(JobState& job, DialogOps& dialog);

}  // namespace kestrune
