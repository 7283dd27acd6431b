// The DSP image through the numbered protocol.
#include <string>
#include <string_view>

#include "image/Checksums.h"
#include "platform/Clock.h"
#include "upgrader/bootloader/ImageInfo.h"
#include "upgrader/bootloader/NumberedProtocol.h"
#include "upgrader/bootloader/Progress.h"
#include "upgrader/bootloader/Protocol.h"
#include "upgrader/bootloader/UpgradeJob.h"

namespace upgrader {
namespace {

using namespace protocol;

constexpr uint32_t kVerifyFailWaitMs = 50;

// The line at address 3FFE: the device's sum is checked before it is sent.
bool IsVerifyLine(std::string_view line) {
    return line.size() >= 7 && line.substr(3, 4) == "3FFE";
}

bool IsDataRecord(std::string_view line) {
    return line.size() > 8 && line[8] == '0';
}


}  // namespace

void ProgramDspImage(Upgrader& upgrader) {
    UpgradeState& state = upgrader.state;
    DialogOps& dialog = upgrader.dialog;
    const HandshakeResult handshake = RunHandshake(upgrader, JobKind::UpdateDsp);
    if (!handshake.reached) return;
    EndErase(upgrader);

    image::ImageLines file;
    if (!OpenRunImage(upgrader, file)) return;
    const uint32_t resumeLine =
        handshake.resumeLine > 0 ? static_cast<uint32_t>(handshake.resumeLine) : 0;
    uint16_t sum = 0;
    uint32_t number = 0;
    std::string line;
    while (file.Next(line)) {
        line += '\r';
        ++number;
        const bool verifyLine = IsVerifyLine(line);
        // Skipped lines count as well: the device's sum covers what it already holds.
        if (!verifyLine && IsDataRecord(line)) {
            sum = image::AddToImageSum(sum, image::LineChecksum(line));
        }
        if (number <= resumeLine) continue;
        if (platform::ShutdownRequested()) return;

        if (verifyLine) {
            dialog.LogLine(kVerifying);
            if (!VerifyDeviceChecksum(upgrader, sum, kNumberedVerifyCycles, kNumberedVerifyReads,
                                      state.replyTimeoutMs.load())) {
                file.Close();
                platform::SleepMs(kVerifyFailWaitMs);
                FailRun(upgrader, kVerifyFail, outcome::Kind::VerifyFail);
                return;
            }
            dialog.LogLine(kVerifyOk);
        }

        const std::string numberText = BlockNumberText(number);
        if (!ExpectPrefix(upgrader, kDataPrefix + numberText + line, kAckPrefix + numberText)) {
            file.Close();
            if (platform::ShutdownRequested()) return;  // Exit: nobody is left to tell
            FailRun(upgrader, kWriteFail, outcome::Kind::WriteFail);
            dialog.MessageBox(kReflashFault, "");
            return;
        }
        ReportWrittenBlock(upgrader, number);
    }
    if (file.Failed()) {
        FailRun(upgrader, kImageReadFail, outcome::Kind::ImageReadFail);
        return;
    }
    file.Close();
    ExpectPrefix(upgrader, kDspFinish, kDspFinishReply);
    FinishRun(upgrader);
}

}  // namespace upgrader
