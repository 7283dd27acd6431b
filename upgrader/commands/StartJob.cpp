#include "upgrader/commands/StartJob.h"

#include <memory>

#include "image/ImageHold.h"
#include "upgrader/bootloader/Protocol.h"
#include "upgrader/bootloader/UpgradeJob.h"
#include "upgrader/serial/Connect.h"

namespace upgrader {
namespace {

using namespace protocol;

const std::string kBlankLine(50, ' ');

}  // namespace

bool BeginCommand(Upgrader& upgrader, const char* question, const char* caption) {
    DialogOps& dialog = upgrader.dialog;
    UpgradeState& state = upgrader.state;
    state.outcome.Clear();
    runs::ClearCause(state);
    state.deviceChecksumRead = false;
    if (!dialog.AskYesNo(question, caption)) {
        FailJob(state, outcome::Kind::NotConfirmed);
        return false;
    }
    if (dialog.SelectedPort().empty()) {
        state.outcome.Set(outcome::Kind::PortRefused);
        dialog.MessageBox(kNoSerialInterface, "");
        return false;
    }
    return true;
}

void StartJob(Upgrader& upgrader, runs::JobThread& jobThread, const std::string& banner) {
    DialogOps& dialog = upgrader.dialog;
    for (const std::string& line : {std::string(" "), std::string(" "), kBlankLine, banner,
                                    kBlankLine, std::string(kConnecting)}) {
        dialog.LogLine(line);
    }
    // Before the start: a job that ends at once must not find the button still enabled
    // and leave it disabled for good.
    dialog.EnableUpgradeButton(false);
    // The images the handler checked stay held until the job has sent them.
    auto hold = std::make_shared<image::ImageHold>();
    if (!jobThread.Start([&upgrader, hold]() mutable {
            JobThread(upgrader);
            hold.reset();
        })) {
        // A job started by another command still has the port; it ends its own run.
        dialog.EnableUpgradeButton(true);
    }
}

}  // namespace upgrader
