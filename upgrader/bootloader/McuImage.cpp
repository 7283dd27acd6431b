/*
 * Shared steps for an MCU image run: recognising the line where the device's sum is due, comparing
 * that sum, and ending the run on a bad sum, a refused block or an unreadable image. The failure
 * paths close the image before FailRun, and the bool results tell the caller whether to go on.
 */
#include "upgrader/bootloader/McuImage.h"

#include "platform/Clock.h"
#include "platform/ShutdownRequest.h"
#include "upgrader/bootloader/NumberedProtocol.h"
#include "upgrader/bootloader/Progress.h"
#include "upgrader/bootloader/Protocol.h"

namespace upgrader {
namespace {

using namespace protocol;

constexpr uint32_t kVerifyFailWaitMs = 50;


}  // namespace

bool IsMcuVerifyLine(std::string_view line) {
    // The size test keeps substr in range: "S214023FFE" has exactly ten characters, and those from
    // index 5 match.
    return line.size() >= 10 && line.substr(5, 5) == "23FFE";
}

bool VerifyMcuSum(Upgrader& upgrader, image::ImageLines& file, uint16_t sum, int cycles,
                  int readsPerCycle, uint32_t readTimeoutMs,
                  outcome::UnverifiedReason& unconfirmed) {
    upgrader.dialog.LogLine(kVerifying);
    const image::SumVerdict verdict =
        VerifyDeviceChecksum(upgrader, sum, cycles, readsPerCycle, readTimeoutMs);
    if (runs::LogSumVerdict(upgrader.dialog, verdict, kVerifyOk, unconfirmed)) return true;
    file.Close();
    // A shutdown also makes VerifyDeviceChecksum return Failed, so without this test an exit would
    // be reported as a bad sum.
    if (platform::ShutdownRequested()) return false;
    platform::SleepMs(kVerifyFailWaitMs);
    FailRun(upgrader, kVerifyFail, outcome::Kind::VerifyFail);
    return false;
}

void ReportWriteFail(Upgrader& upgrader, image::ImageLines& file) {
    file.Close();
    if (platform::ShutdownRequested()) return;
    FailRun(upgrader, kWriteFail, outcome::Kind::WriteFail);
    upgrader.dialog.MessageBox(kReflashFault, "");
}

bool CloseMcuImage(Upgrader& upgrader, image::ImageLines& file) {
    const bool failed = file.Failed();
    file.Close();
    // The rest of the image never reached the device: no success for half a firmware.
    if (failed) FailRun(upgrader, kImageReadFail, outcome::Kind::ImageReadFail);
    return !failed;
}

}  // namespace upgrader
