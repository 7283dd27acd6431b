#include "upgrader/bootloader/DetectProtocol.h"

#include <string>

#include "image/StartsWith.h"
#include "platform/ShutdownRequest.h"
#include "upgrader/bootloader/LegacyMcu.h"
#include "upgrader/bootloader/McuProtocol.h"
#include "upgrader/bootloader/NumberedProtocol.h"
#include "upgrader/bootloader/Protocol.h"

namespace upgrader {
namespace {

using namespace protocol;

using image::StartsWith;

// One pass of the numbered probe: true when it ended on an "ST" reply. Any other reply
// makes result -1 again; a failed write or a missing reply leaves it as it is.
bool NumberedProbePass(Upgrader& upgrader, int pass, int& result) {
    const std::string probing = "probing the numbered MCU protocol, pass " + std::to_string(pass);
    for (int attempt = 0; attempt < kDetectAttempts; ++attempt) {
        if (platform::ShutdownRequested()) return false;
        upgrader.dialog.Waiting(probing, upgrader.state.replyTimeoutMs.load(), attempt + 1,
                                kDetectAttempts);
        char reply[kDetectBufferSize];
        if (!Exchange(upgrader, kMcuIdentify, reply, sizeof reply)) continue;
        if (StartsWith(reply, kStatePrefix)) {
            result = 1;
            return true;
        }
        result = -1;
    }
    return false;
}

}  // namespace

int DetectProtocol(Upgrader& upgrader, JobKind /*kind*/) {
    int result = -1;
    for (int pass = 0; pass < kDetectPasses; ++pass) {
        if (!NumberedProbePass(upgrader, pass + 1, result)) break;
    }
    if (result == -1 && !platform::ShutdownRequested() &&
        ExpectAnyOfRepeated(upgrader, kLegacyIdentify,
                            {kLegacyIdentified, kLegacyEraseReady, kLegacyErased},
                            "probing the legacy MCU protocol")) {
        result = 0;
    }
    return result;
}

}  // namespace upgrader
