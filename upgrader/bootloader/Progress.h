// The bookkeeping that feeds the progress display: the erase display, the switch to
// programming, the end of a good run and the figures after each acknowledged block.
#pragma once

#include <cstdint>
#include <string>

#include "image/ImageLines.h"
#include "runs/RunSteps.h"
#include "upgrader/job/Upgrader.h"

namespace upgrader {

// "Erasing flash .............", the bar at 0 of 100 and EraseTimer at timerPeriodMs: the
// dialog's timer fills the bar in 100 periods.
void BeginErase(Upgrader& upgrader, uint32_t timerPeriodMs);
// The bar full, EraseTimer stopped, the bar's range set to the whole image, the erase
// duration logged, ProgramTimer started, progressPhase Programming.
void EndErase(Upgrader& upgrader);
// Waits, sets Finished, logs the run's duration and stops ProgramTimer one tick later,
// so that the dialog's timer shows the end.
// Finished, or Unverified when the device did not confirm the image (runs::FinishRun).
void FinishRun(Upgrader& upgrader,
               outcome::UnverifiedReason unconfirmed = outcome::UnverifiedReason::None);
// A run that fails: its outcome, progressPhase Failed (the dialog's timer then says so)
// and its one error line.
void FailRun(Upgrader& upgrader, const char* logText, outcome::Kind failure);
// Opens the image of the run for its data phase; a run whose image no longer opens fails
// with "Image file open fail!".
bool OpenRunImage(Upgrader& upgrader, image::ImageLines& file);
// After block number blockNumber was acknowledged: writtenBlocks, the bar and the texts.
void ReportWrittenBlock(Upgrader& upgrader, uint32_t blockNumber);

// writtenBlocks * 100 / totalBlocks followed by "%"; "0%" while nothing is counted.
using runs::PercentText;

}  // namespace upgrader
