/*
 * Binds the shared run bookkeeping in runs:: to this upgrader, handing it the state, the dialog
 * and, where a step logs its own lines, the texts in kStepTexts. A programming routine ends the
 * erase phase first, then opens the image, reports blocks and finishes or fails.
 */
#include "upgrader/bootloader/Progress.h"

#include "runs/RunSteps.h"
#include "upgrader/bootloader/Protocol.h"
#include "upgrader/serial/Serial.h"

namespace upgrader {
namespace {

using namespace protocol;

// The run's steps in the upgrader's words.
constexpr runs::StepTexts kStepTexts{kErasing,     kErased,          kEraseDuration,
                                     kProgramming, kReflashDuration, kMilliseconds};

}  // namespace

void BeginErase(Upgrader& upgrader, uint32_t timerPeriodMs) {
    runs::BeginErase(upgrader.state, upgrader.dialog, kStepTexts, timerPeriodMs);
}

void EndErase(Upgrader& upgrader) {
    runs::EndErase(upgrader.state, upgrader.dialog, kStepTexts);
}

// Lost() is read here, while the port is still open: JobThread closes it only after the routine
// returns.
void FailRun(Upgrader& upgrader, const char* logText, outcome::Kind failure) {
    runs::FailDataPhase(upgrader.state, upgrader.dialog, logText, failure,
                        upgrader.serialPort.Lost());
}

bool OpenRunImage(Upgrader& upgrader, image::ImageLines& file) {
    if (file.Open(upgrader.state.imagePath.Get())) return true;
    // The failure is already recorded when false is returned, so the caller just leaves.
    FailRun(upgrader, kImageOpenFail, outcome::Kind::ImageReadFail);
    return false;
}

void FinishRun(Upgrader& upgrader, outcome::UnverifiedReason unconfirmed) {
    runs::FinishRun(upgrader.state, upgrader.dialog, kStepTexts, unconfirmed);
}

void ReportWrittenBlock(Upgrader& upgrader, uint32_t blockNumber) {
    runs::ReportWrittenBlock(upgrader.state, upgrader.dialog, blockNumber);
}

}  // namespace upgrader
