#include "upgrader/bootloader/UpgradeJob.h"

#include "platform/ShutdownRequest.h"
#include "upgrader/bootloader/LegacyMcu.h"
#include "upgrader/bootloader/ProgramDsp.h"
#include "upgrader/bootloader/ProgramMcu.h"
#include "upgrader/serial/Serial.h"

namespace upgrader {

JobRoutine RoutineFor(JobKind kind, ProtocolVariant variant) {
    if (kind == JobKind::UpdateDsp && variant == ProtocolVariant::NumberedProtocol) {
        return ProgramDspImage;
    }
    if (kind == JobKind::UpdateMcu) {
        return variant == ProtocolVariant::NumberedProtocol ? ProgramMcuImage
                                                            : ProgramMcuImageLegacy;
    }
    return nullptr;
}

int JobThread(Upgrader& upgrader) {
    const JobRoutine routine =
        RoutineFor(upgrader.state.jobKind.load(), upgrader.state.protocolVariant.load());
    if (routine != nullptr) routine(upgrader);
    // A routine that gave up because the program is stopping has no outcome of its own.
    if (platform::ShutdownRequested()) upgrader.state.outcome.Set(outcome::Kind::Interrupted);
    upgrader.dialog.EnableUpgradeButton(true);
    if (upgrader.serialPort.IsOpen()) upgrader.serialPort.Close();
    return 1;
}

}  // namespace upgrader
