#include "upgrader/cli/ConsoleDialog.h"

#include <algorithm>
#include <iterator>

#include "upgrader/bootloader/McuProtocol.h"
#include "upgrader/bootloader/Protocol.h"
#include "upgrader/serial/Connect.h"

namespace upgrader::cli {
namespace {

using namespace protocol;

// The job's lines that report a failure: --quiet keeps these.
const char* const kErrorLines[] = {kConnectFail, kVerifyFail,    kWriteFail,
                                   kReflashFault, kImageOpenFail, kImageReadFail};

}  // namespace

ConsoleDialog::ConsoleDialog(UpgradeState& state, platform::ConsoleOutput& out, std::string port,
                             bool yes)
    : out_(out), port_(std::move(port)), yes_(yes), progress_(out, platform::ProgressSourceOf(state)) {}

void ConsoleDialog::LogLine(const std::string& text) {
    if (text == kVerifying) verified_ = true;
    const bool error = std::find(std::begin(kErrorLines), std::end(kErrorLines), text) !=
                           std::end(kErrorLines) ||
                       text.find(kNoBlocks) != std::string::npos ||
                       std::string_view(text).ends_with(kNotTrustedEnd);
    if (out_.Quiet() && !error) return;
    progress_.Show(text, "log");
}

void ConsoleDialog::MessageBox(const std::string& text, const std::string&) {
    if (text == kCannotOpenPort) portRefused_ = true;
    progress_.Show(text, "error");
}

bool ConsoleDialog::AskYesNo(const std::string& text, const std::string&) {
    if (yes_) return true;
    const platform::Answer answer = platform::AskOnTerminal(text);
    if (answer != platform::Answer::Yes) declined_ = true;
    return answer == platform::Answer::Yes;
}

}  // namespace upgrader::cli
