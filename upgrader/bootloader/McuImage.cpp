#include "upgrader/bootloader/McuImage.h"

#include "platform/Clock.h"
#include "upgrader/bootloader/NumberedProtocol.h"
#include "upgrader/bootloader/Protocol.h"

namespace upgrader {
namespace {

using namespace protocol;

constexpr uint32_t kVerifyFailWaitMs = 50;

void Fail(Upgrader& upgrader, const char* logText) {
    upgrader.state.progressPhase = ProgressPhase::Failed;
    upgrader.dialog.LogLine(logText);
}

}  // namespace

bool IsMcuVerifyLine(std::string_view line) {
    return line.size() >= 10 && line.substr(5, 5) == "23FFE";
}

bool VerifyMcuSum(Upgrader& upgrader, ImageLines& file, uint16_t sum, int cycles,
                  int readsPerCycle, uint32_t readTimeoutMs) {
    upgrader.dialog.LogLine(kVerifying);
    if (VerifyDeviceChecksum(upgrader, sum, cycles, readsPerCycle, readTimeoutMs)) {
        upgrader.dialog.LogLine(kVerifyOk);
        return true;
    }
    file.Close();
    if (platform::ShutdownRequested()) return false;
    platform::SleepMs(kVerifyFailWaitMs);
    Fail(upgrader, kVerifyFail);
    return false;
}

void ReportWriteFail(Upgrader& upgrader, ImageLines& file) {
    file.Close();
    if (platform::ShutdownRequested()) return;
    Fail(upgrader, kWriteFail);
    upgrader.dialog.MessageBox(kReflashFault, "");
}

bool CloseMcuImage(Upgrader& upgrader, ImageLines& file) {
    const bool failed = file.Failed();
    file.Close();
    // The rest of the image never reached the device: no success for half a firmware.
    if (failed) Fail(upgrader, kImageReadFail);
    return !failed;
}

}  // namespace upgrader
