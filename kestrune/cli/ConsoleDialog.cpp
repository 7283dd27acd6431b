/*
 * Passes what a job reports to the progress display, marking each line as log, note or error. The
 * dialog registers itself in the job state for as long as it lives, so that state must outlive it.
 */
#include "kestrune/cli/ConsoleDialog.h"

namespace kestrune::cli {

ConsoleDialog::ConsoleDialog(JobState& job, console::ConsoleOutput& out, Choices choices)
    : job_(job), out_(out), choices_(std::move(choices)), progress_(out, job) {
    job_.mainDialog = this;
}

ConsoleDialog::~ConsoleDialog() {
    DialogOps* self = this;
    // Clears the pointer only while it still names this dialog, so one registered later stays in
    // place. The exchange needs a variable to compare with, hence self.
    job_.mainDialog.compare_exchange_strong(self, nullptr);
}

void ConsoleDialog::LogLine(const std::string& text, outcome::Severity severity) {
    progress_.Show(text, "log", severity);
}

void ConsoleDialog::Note(const std::string& text, outcome::Severity severity) {
    progress_.Show(text, severity == outcome::Severity::Error ? "error" : "note", severity);
}

void ConsoleDialog::StatusReply(const std::string& line, const std::vector<std::string>& textLines,
                                const std::string& fieldsJson) {
    if (out_.OutputFormat() == console::ConsoleOutput::Format::Json) {
        progress_.Show(line, "note", outcome::Severity::Info, fieldsJson);
        return;
    }
    for (const std::string& text : textLines) progress_.Show(text, "note", outcome::Severity::Info);
}

void ConsoleDialog::MessageBox(const std::string& text) {
    // A message box is the dialog's way of saying that the job cannot even begin.
    progress_.Show(text, "error", outcome::Severity::Error);
}

}  // namespace kestrune::cli
