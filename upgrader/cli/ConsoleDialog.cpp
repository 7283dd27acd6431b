#include "upgrader/cli/ConsoleDialog.h"

#include "console/Question.h"
#include "upgrader/serial/Connect.h"

namespace upgrader::cli {

ConsoleDialog::ConsoleDialog(UpgradeState& state, console::ConsoleOutput& out, std::string port,
                             bool yes)
    : state_(state), out_(out), port_(std::move(port)), yes_(yes), progress_(out, state) {}

void ConsoleDialog::LogLine(const std::string& text, outcome::Severity severity) {
    progress_.Show(text, "log", severity);
}

void ConsoleDialog::MessageBox(const std::string& text, const std::string&) {
    // Every box of a job says why it cannot go on.
    progress_.Show(text, "error", outcome::Severity::Error);
    // The port opened, but the unit kept silent: after a run that was cut short it waits in
    // its bootloader, and it announces itself again only at power-up.
    if (text == kCannotOpenPort && state_.outcome.Get().kind == outcome::Kind::NoAnswer) {
        progress_.Show(kPowerCycleHint, "error", outcome::Severity::Error);
    }
}

bool ConsoleDialog::AskYesNo(const std::string& text, const std::string&) {
    if (yes_) return true;
    return console::AskOnTerminal(text) == console::Answer::Yes;
}

}  // namespace upgrader::cli
