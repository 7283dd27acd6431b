// The flasher's progress and report steps, in its own words: the run's steps (runs/) for
// the flash job.
#pragma once

#include <cstdint>
#include <string>

#include "kestrune/job/Flasher.h"
#include "runs/RunSteps.h"

namespace kestrune {

void BeginErase(Flasher& flasher, uint32_t timerPeriodMs);
void EndErase(Flasher& flasher);
// Finished, or Unverified when the device did not confirm the image (runs::FinishRun).
void FinishRun(Flasher& flasher,
               outcome::UnverifiedReason unconfirmed = outcome::UnverifiedReason::None);

// After an acknowledged line: writtenBlocks, the progress position and the two texts.
void ReportWrittenBlock(Flasher& flasher, uint32_t blockNumber);
// writtenBlocks * 100 / totalBlocks with "%", held to 0..100 ("0%" when nothing is counted).
using runs::PercentText;

}  // namespace kestrune
