/*
 * Connects the general run steps to a Flasher by handing over its job and dialog. The erase and
 * finish steps share one set of texts, so the wording stays in one place while the behaviour stays
 * in runs. Nothing is stored here between calls.
 */
#include "kestrune/bootloader/Progress.h"

#include "kestrune/bootloader/Protocol.h"

namespace kestrune {
namespace {

using namespace protocol;

// The run's steps in the flasher's words.
constexpr runs::StepTexts kStepTexts{kErasing,     kErased,      kEraseTime,
                                     kProgramming, kReflashTime, kMilliseconds};

}  // namespace

void BeginErase(Flasher& flasher, uint32_t timerPeriodMs) {
    runs::BeginErase(flasher.job, flasher.dialog, kStepTexts, timerPeriodMs);
}

void EndErase(Flasher& flasher) {
    runs::EndErase(flasher.job, flasher.dialog, kStepTexts);
}

void FinishRun(Flasher& flasher, outcome::UnverifiedReason unconfirmed) {
    runs::FinishRun(flasher.job, flasher.dialog, kStepTexts, unconfirmed);
}

void ReportWrittenBlock(Flasher& flasher, uint32_t blockNumber) {
    runs::ReportWrittenBlock(flasher.job, flasher.dialog, blockNumber);
}

}  // namespace kestrune
