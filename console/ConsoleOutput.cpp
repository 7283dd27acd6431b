/*
 * Writes a front end's lines to one stream and, once OpenLog has succeeded, to a log file, and
 * builds the texts of the progress line. One mutex guards the log, the live line's text and the
 * writes, so what several threads send comes out whole. liveLine_ holds what the terminal shows
 * now: Line erases it, writes its text and draws it again, and SetLiveLine replaces it. The
 * builders at the end keep no state and can be called from any thread.
 */
#include "console/ConsoleOutput.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/Files.h"
#include "platform/Terminal.h"

namespace console {
namespace {

constexpr int kBarWidth = 20;
constexpr int kDefaultColumns = 80;
// Erase to the end of the line: a shorter redraw leaves nothing of the longer one.
constexpr const char* kClearLine = "\r\033[K";

// Part is capped at whole, so filled never exceeds width and the count of dots cannot go below
// zero. 150 of 400 at width 20 gives 150 * 20 / 400 = 7 marks and 13 dots; a whole of 0 gives an
// empty bar.
std::string Bar(uint64_t part, uint64_t whole, int width) {
    const uint64_t filled = whole == 0 ? 0 : std::min<uint64_t>(part, whole) * width / whole;
    return "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
}

// A line that wraps on the terminal could not be drawn again in place.
std::string Fit(std::string line, int width) {
    // The last column stays free: 80 columns allow 79 bytes. A width of 1 or less still leaves one
    // byte.
    const auto limit = static_cast<std::size_t>(std::max(1, width - 1));
    if (line.size() > limit) line.resize(limit);
    return line;
}

}  // namespace

// live_ is settled here once and is const, so the methods test it without the lock.
ConsoleOutput::ConsoleOutput(Format format, bool quiet, int fd)
    : format_(format),
      quiet_(quiet),
      fd_(fd),
      live_(format == Format::Text && !quiet && platform::IsTerminal(fd)) {}

// Defined here because the header only declares AppendFile, and the unique_ptr needs the complete
// type to delete it.
ConsoleOutput::~ConsoleOutput() = default;

// The file is opened and tested before the lock is taken, so other threads' output does not wait
// for it. On failure log_ stays as it was.
std::optional<std::string> ConsoleOutput::OpenLog(const std::string& path) {
    auto file = std::make_unique<platform::AppendFile>();
    if (const int error = file->Open(path); error != 0) return platform::ErrorText(error);
    if (!file->IsPlainFile()) return std::string("not a plain file");
    std::lock_guard lock(mutex_);
    log_ = std::move(file);
    return std::nullopt;
}

void ConsoleOutput::ToLog(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (!log_) return;
    // One write a line: several runs appending to one file never cut each other's lines.
    std::size_t written = 0;
    log_->Write(UtcTimestamp() + " " + text + "\n", written);
}

// The caller holds mutex_; taking it here again would deadlock.
void ConsoleOutput::WriteAll(const std::string& bytes) {
    // A reader that has gone (EPIPE) loses the rest, not the run.
    platform::WriteStream(fd_, bytes.data(), bytes.size());
}

void ConsoleOutput::Line(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (liveLine_.empty()) {
        WriteAll(text + "\n");
        return;
    }
    WriteAll(kClearLine + text + "\n" + liveLine_);
}

// No live line has to be cleared first: live_ is true only in text format.
void ConsoleOutput::Record(const std::string& json) {
    std::lock_guard lock(mutex_);
    WriteAll(json + "\n");
}

// The ticker calls this at each redraw, so an unchanged text writes nothing. An empty text erases
// the line and leaves the cursor at its start.
void ConsoleOutput::SetLiveLine(const std::string& text) {
    if (!live_) return;
    std::lock_guard lock(mutex_);
    if (text == liveLine_) return;
    liveLine_ = text;
    WriteAll(kClearLine + liveLine_);
}

void ConsoleOutput::EndLiveLine() {
    if (!live_) return;
    std::lock_guard lock(mutex_);
    if (liveLine_.empty()) return;
    // The last figures stay on screen, as the dialog's do.
    WriteAll("\n");
    liveLine_.clear();
}

int ConsoleOutput::Columns() const {
    const int columns = platform::TerminalColumns(fd_);
    return columns > 0 ? columns : kDefaultColumns;
}

std::string ProgrammingLine(uint32_t written, uint32_t total, const std::string& elapsed,
                            const std::string& remaining, const std::string& speed, int width) {
    // Multiplied in 64 bits and capped at total: 150 of 400 gives 37, and more written than total
    // still gives 100.
    const uint32_t percent =
        total == 0 ? 0 : static_cast<uint32_t>(std::min<uint64_t>(written, total) * 100 / total);
    return Fit(Bar(written, total, kBarWidth) + " " + std::to_string(written) + "/" +
                   std::to_string(total) + " " + std::to_string(percent) + "%  " + elapsed +
                   " elapsed  " + remaining + " left  " + speed,
               width);
}

std::string ErasingLine(unsigned percent, int width) {
    return Fit(Bar(percent, 100, kBarWidth) + " erasing " + std::to_string(percent) + "%", width);
}

// Time is rounded up, so 6001 ms reads "7 s left" and 0 appears only when nothing is left.
std::string WaitingLine(const std::string& what, uint32_t leftMs, int attempt, int of, int width) {
    const std::string line =
        of > 0 ? what + ", attempt " + std::to_string(attempt) + " of " + std::to_string(of)
               : what + ", " + std::to_string((leftMs + 999) / 1000) + " s left";
    return width > 0 ? Fit(line, width) : line;
}

std::string UtcTimestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Taken from the same reading as the seconds, so the two parts belong to one moment; %03d
    // below prints 7 ms as ".007".
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    const std::tm utc = platform::UtcTime(seconds).value_or(std::tm{});
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    char full[48];
    std::snprintf(full, sizeof full, "%.*s.%03dZ", static_cast<int>(length), text,
                  static_cast<int>(millis));
    return full;
}

}  // namespace console

