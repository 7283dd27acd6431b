#include "upgrader/cli/ConsoleDialog.h"

#include "console/Question.h"

namespace upgrader::cli {

ConsoleDialog::ConsoleDialog(UpgradeState& state, console::ConsoleOutput& out, std::string port,
                             bool yes)
    : out_(out), port_(std::move(port)), yes_(yes), progress_(out, console::ProgressSourceOf(state)) {}

void ConsoleDialog::LogLine(const std::string& text, outcome::Severity severity) {
    if (out_.Quiet() && severity != outcome::Severity::Error) return;
    progress_.Show(text, "log", severity);
}

void ConsoleDialog::MessageBox(const std::string& text, const std::string&) {
    // Every box of a job says why it cannot go on.
    progress_.Show(text, "error", outcome::Severity::Error);
}

bool ConsoleDialog::AskYesNo(const std::string& text, const std::string&) {
    if (yes_) return true;
    return console::AskOnTerminal(text) == console::Answer::Yes;
}

}  // namespace upgrader::cli
