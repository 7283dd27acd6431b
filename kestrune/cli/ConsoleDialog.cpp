#include "kestrune/cli/ConsoleDialog.h"

#include <algorithm>
#include <iterator>

#include "kestrune/bootloader/Protocol.h"
#include "kestrune/serial/Ports.h"
#include "kestrune/service/ServiceOperations.h"

namespace kestrune::cli {
namespace {

// The job's lines that report a failure: --quiet keeps these.
const char* const kErrorLines[] = {
    protocol::kConnectFail,     protocol::kWriteFail,     protocol::kVerifyFail,
    protocol::kDspImageMissing, protocol::kDspImageEmpty, protocol::kMcuImageEmpty,
    protocol::kImageEmpty,      protocol::kImageOpenFail, protocol::kImageReadFail,
    kSetupFail,                 kReadStatusFail,          kTurnToStandbyFail,
};

bool IsErrorLine(const std::string& text) {
    return std::find(std::begin(kErrorLines), std::end(kErrorLines), text) !=
               std::end(kErrorLines) ||
           std::string_view(text).ends_with(protocol::kNotTrustedEnd);
}

}  // namespace

ConsoleDialog::ConsoleDialog(JobState& job, platform::ConsoleOutput& out, Choices choices)
    : job_(job), out_(out), choices_(std::move(choices)), progress_(out, platform::ProgressSourceOf(job)) {
    job_.mainDialog = this;
}

ConsoleDialog::~ConsoleDialog() {
    DialogOps* self = this;
    job_.mainDialog.compare_exchange_strong(self, nullptr);
}

void ConsoleDialog::LogLine(const std::string& text) {
    if (text == protocol::kConnecting) connected_ = true;
    if (text == protocol::kVerifying) verified_ = true;
    if (out_.Quiet() && !IsErrorLine(text)) return;
    progress_.Show(text, "log");
}

void ConsoleDialog::Note(const std::string& text, bool error) {
    if (out_.Quiet() && !error) return;
    progress_.Show(text, error ? "error" : "note");
}

void ConsoleDialog::MessageBox(const std::string& text) {
    if (text == kCannotOpen) portRefused_ = true;
    // A message box is the dialog's way of saying that the job cannot even begin.
    progress_.Show(text, "error");
}

}  // namespace kestrune::cli
