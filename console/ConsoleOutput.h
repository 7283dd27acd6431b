// The standard output of a console front end: the job's log lines as plain text (or JSON
// records for scripts), and on a terminal one live progress line below them, redrawn in
// place. Lines from several threads never interleave, and a log line never lands in the
// middle of the progress line: the progress line is taken away, the log line written, the
// progress line drawn again.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform {
class AppendFile;
}

namespace console {

class ConsoleOutput {
public:
    enum class Format { Text, Json };

    // fd is the standard stream the output goes to (1: standard output); the live line is drawn
    // only when it is a terminal and the output is text.
    ConsoleOutput(Format format, bool quiet, int fd = 1);

    Format OutputFormat() const { return format_; }
    bool Quiet() const { return quiet_; }
    bool Live() const { return live_; }

    ConsoleOutput(const ConsoleOutput&) = delete;
    ConsoleOutput& operator=(const ConsoleOutput&) = delete;
    ~ConsoleOutput();

    // --log: lines go to the end of this file as well, each after its time stamp. Gives
    // why it cannot be opened, or nothing.
    std::optional<std::string> OpenLog(const std::string& path);
    // One line of the run into the log file (when there is one), whatever the format.
    void ToLog(const std::string& text);

    // One line of text (text format), as it is.
    void Line(const std::string& text);
    // One JSON record (JSON format).
    void Record(const std::string& json);
    // The live line's new content (terminal only; ignored otherwise).
    void SetLiveLine(const std::string& text);
    // Takes the live line away for good (at the end of a run).
    void EndLiveLine();
    // The terminal's width in columns (80 when it cannot be had).
    int Columns() const;

private:
  void WriteAll(const std::string& bytes);
  const Format format_;
  const bool quiet_;
  const int fd_;
  const bool live_;
  std::unique_ptr<platform::AppendFile> log_;
  std::mutex mutex_;
  std::string liveLine_;  // drawn now
};

// The progress line of a programming run: a bar, blocks written of total, percent and the
// figures of the dialog (elapsed, remaining, speed), cut to width columns.
std::string ProgrammingLine(uint32_t written, uint32_t total, const std::string& elapsed,
                            const std::string& remaining, const std::string& speed, int width);
// The erase's pseudo-progress.
std::string ErasingLine(unsigned percent, int width);
// A wait of the job: "asking the inverter to switch to 19200, attempt 2 of 3" when it is
// one of several attempts, "waiting for the unit's announcement, 7 s left" when it has
// only its time (leftMs, rounded up to whole seconds). Cut to width columns (0: not cut).
std::string WaitingLine(const std::string& what, uint32_t leftMs, int attempt, int of,
                        int width = 0);

// Current UTC time as 2026-12-20T23:55:17.123Z, for the records.
std::string UtcTimestamp();

}  // namespace console

