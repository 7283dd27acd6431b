// The main dialog as a terminal shows it: the job's log lines in time order, oldest first,
// on standard output (or as JSON records), and what the dialog's two timers would show as
// one live progress line.
#pragma once

#include <string>
#include <vector>

#include "console/ConsoleOutput.h"
#include "console/ConsoleProgress.h"
#include "kestrune/job/DialogOps.h"
#include "kestrune/job/JobState.h"

namespace kestrune::cli {

class ConsoleDialog : public DialogOps {
public:
    struct Choices {
        std::string portName;
        int baudIndex = -1;
        bool negotiate = false;
    };

    ConsoleDialog(JobState& job, console::ConsoleOutput& out, Choices choices);
    ~ConsoleDialog() override;
    ConsoleDialog(const ConsoleDialog&) = delete;
    ConsoleDialog& operator=(const ConsoleDialog&) = delete;

    using DialogOps::LogLine;
    void LogLine(const std::string& text, outcome::Severity severity) override;
    void EnableJobButtons(bool) override {}
    void StartTimer(int id, uint32_t periodMs) override { progress_.StartTimer(id, periodMs); }
    void StopTimer(int id) override { progress_.StopTimer(id); }
    void Waiting(const std::string& what, uint32_t remainingMs, int attempt, int of) override {
        progress_.Waiting(what, remainingMs, attempt, of);
    }
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override {}
    void MessageBox(const std::string& text) override;
    void SetTotalBlocksText(const std::string&) override {}
    std::string PortName() override { return choices_.portName; }
    int BaudIndex() override { return choices_.baudIndex; }
    bool NegotiateBaud() override { return choices_.negotiate; }

    // A line of the front end's own (a status reply, the outcome of a service operation):
    // shown like the job's; error lines are kept by --quiet.
    void Note(const std::string& text, outcome::Severity severity);
    // A status reply: in JSON its line with its fields by name, as text the fields' lines.
    void StatusReply(const std::string& line, const std::vector<std::string>& textLines,
                     const std::string& fieldsJson);
    // Draws the last figures and leaves the live line.
    void Finish() { progress_.Finish(); }

private:
    JobState& job_;
    console::ConsoleOutput& out_;
    const Choices choices_;
    console::ConsoleProgress progress_;
};

}  // namespace kestrune::cli
