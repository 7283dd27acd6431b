/*
 * Keeps the state of a run's timers and waits, and turns it into the live line and JSON records.
 * Job threads call Show, Waiting, StartTimer and StopTimer, which change that state under mutex_,
 * while the ticker thread wakes every 100 ms, lets the due ticks run and redraws. mutex_ may be
 * held while calling ConsoleOutput, which takes its own lock and never calls back, so the two
 * locks are always taken in that order. Finish stops the ticker before it closes the live line.
 */
#include "console/ConsoleProgress.h"

#include <algorithm>
#include <chrono>

#include "console/Json.h"
#include "platform/Clock.h"
#include "runs/RunDisplay.h"

namespace console {
namespace {

using platform::TickMs;

// A person reads no faster; a terminal over SSH should not carry more.
constexpr auto kRedrawPeriod = std::chrono::milliseconds(100);

}  // namespace

// The thread starts in the body, when every member it reads has been initialised.
ConsoleProgress::ConsoleProgress(ConsoleOutput& out, runs::RunState& run)
    : out_(out), run_(run), startMs_(TickMs()) {
    ticker_ = std::thread([this] { Ticker(); });
}

ConsoleProgress::~ConsoleProgress() {
    {
        // Set under the lock so that the ticker cannot test stopping_, find it false and then miss
        // the notification. The lock is released before join, because the ticker needs it to wake
        // up and leave.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (ticker_.joinable()) ticker_.join();
}

// Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100 is 512
// ms.
uint32_t ConsoleProgress::SinceStartMs() const {
    return TickMs() - startMs_;
}

// Any line ends the wait, even one that --quiet then holds back. The log file is written before
// the quiet test so that it gets the line either way. fieldsJson goes into the record unescaped
// and must already be a valid JSON object.
void ConsoleProgress::Show(const std::string& text, const char* type, outcome::Severity severity,
                           const std::string& fieldsJson) {
    {
        std::lock_guard lock(mutex_);
        EndWait();
    }
    out_.ToLog(text);
    // --quiet keeps the lines that say why a run failed, or why it was not confirmed.
    if (out_.Quiet() && severity == outcome::Severity::Info) return;
    if (out_.OutputFormat() == ConsoleOutput::Format::Json) {
        JsonObject json;
        json.Add("type", type)
            .AddNumber("t_ms", SinceStartMs())
            .Add("severity", outcome::SeverityText(severity))
            .Add("text", text);
        if (!fieldsJson.empty()) json.AddRaw("fields", fieldsJson);
        out_.Record(json.Text());
        return;
    }
    out_.Line(text);
}

void ConsoleProgress::Waiting(const std::string& what, uint32_t remainingMs, int attempt, int of) {
    {
        std::lock_guard lock(mutex_);
        waiting_ = true;
        waitWhat_ = what;
        // The end is kept rather than the time left, so the ticker can work out the rest at any
        // moment. The sum may wrap; the ticker's signed difference allows for that.
        waitEndMs_ = TickMs() + remainingMs;
        waitAttempt_ = attempt;
        waitOf_ = of;
        // Drawn at once, so the wait shows without the delay of the next redraw.
        out_.SetLiveLine(WaitingLine(what, remainingMs, attempt, of, out_.Columns()));
    }
    if (out_.OutputFormat() != ConsoleOutput::Format::Json || out_.Quiet()) return;
    JsonObject record;
    record.Add("type", "wait")
        .AddNumber("t_ms", SinceStartMs())
        .Add("text", WaitingLine(what, remainingMs, attempt, of))
        .Add("what", what)
        .AddNumber("remaining_ms", remainingMs);
    // A wait that is not one of several attempts carries neither key, matching the choice
    // WaitingLine makes for the text.
    if (of > 0) record.AddNumber("attempt", attempt).AddNumber("of", of);
    out_.Record(record.Text());
}

// The live line goes back to what it showed before the wait, at the next redraw.
void ConsoleProgress::EndWait() {
    if (!waiting_) return;
    waiting_ = false;
    // With an erase or programming figures to show, the ticker draws over the wait. With neither
    // it would draw nothing and the old wait would stay on screen, so the line is emptied here.
    if (!timers_.Erasing() && !shownProgramming_) out_.SetLiveLine("");
}

void ConsoleProgress::StartTimer(int id, uint32_t periodMs) {
    std::lock_guard lock(mutex_);
    EndWait();
    timers_.Start(id, periodMs, TickMs());
    if (id == runs::EraseTimer) {
        // 101 / 10 is 10, so the first percent below 100 falls in another step of ten and gets a
        // record.
        lastEraseRecord_ = 101;
    } else if (id == runs::ProgramTimer) {
        // Stays set after the timer stops, so the last figures remain on the live line and Finish
        // can draw them once more.
        shownProgramming_ = true;
    }
}

void ConsoleProgress::StopTimer(int id) {
    std::lock_guard lock(mutex_);
    // Ticks that fell due since the ticker's last pass are still counted before the timer goes;
    // otherwise the final figures could be missing.
    Advance(TickMs());
    timers_.Stop(id);
}

// The dialog's timer handler, for every tick that has fallen due since the last call.
void ConsoleProgress::Advance(uint32_t now) {
    // Records follow the timer's ticks, not the 100 ms redraw: a pass for which the timers report
    // nothing writes none.
    if (!timers_.Advance(run_, now)) return;
    const runs::ProgressFigures& figures = timers_.Figures();
    if (out_.OutputFormat() == ConsoleOutput::Format::Json && !out_.Quiet()) {
        // The dialog's texts, and beside them the same figures as numbers, so that a
        // script reads them without taking the texts apart.
        const uint32_t written = run_.writtenBlocks.load();
        const uint32_t total = run_.totalBlocks.load();
        const uint32_t elapsedSeconds = (now - run_.programStartMs.load()) / 1000;
        out_.Record(
            JsonObject()
                .Add("type", "progress")
                .AddNumber("t_ms", SinceStartMs())
                .Add("phase", "programming")
                .AddNumber("written", written)
                .AddNumber("total", total)
                .AddNumber("percent", total == 0 ? 0 : static_cast<uint64_t>(written) * 100 / total)
                .AddNumber("elapsed_s", elapsedSeconds)
                .AddNumber("remaining_s", figures.remainingSeconds)
                .AddNumber("blocks_per_s", figures.speed)
                .Add("percent_text", run_.percentText.Get())
                .Add("elapsed", figures.elapsedText)
                .Add("remaining", figures.remainingText)
                .Add("speed", figures.speedText)
                .Text());
    }
}

// Reads timers_, so the caller holds mutex_.
std::string ConsoleProgress::ProgrammingText(int width) const {
    return ProgrammingLine(run_.writtenBlocks.load(), run_.totalBlocks.load(),
                           timers_.Figures().elapsedText, timers_.Figures().remainingText,
                           timers_.Figures().speedText,
                           width);
}

// The lock is held except during wait_for, so each pass sees one consistent state. A wait goes
// before an erase, and an erase before the programming figures.
void ConsoleProgress::Ticker() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, kRedrawPeriod);
        // Finish may have drawn the last figures during the wait; leaving here keeps a later
        // redraw from replacing them.
        if (stopping_) break;
        Advance(TickMs());
        const int width = out_.Live() ? out_.Columns() : 80;
        if (waiting_) {
            const uint32_t now = TickMs();
            // As a signed number, a wait 50 ms overdue gives -50, shown as 0, where the unsigned
            // difference would be a huge time.
            const auto left = static_cast<int32_t>(waitEndMs_ - now);
            out_.SetLiveLine(WaitingLine(waitWhat_, left > 0 ? static_cast<uint32_t>(left) : 0,
                                         waitAttempt_, waitOf_, width));
        } else if (timers_.Erasing()) {
            const unsigned percent = run_.erasePercent.load();
            out_.SetLiveLine(ErasingLine(percent, width));
            // One record for each step of ten: 9 to 10 writes one, 11 to 19 none.
            if (out_.OutputFormat() == ConsoleOutput::Format::Json && !out_.Quiet() &&
                percent / 10 != lastEraseRecord_ / 10) {
                lastEraseRecord_ = percent;
                out_.Record(JsonObject()
                                .Add("type", "progress")
                                .AddNumber("t_ms", SinceStartMs())
                                .Add("phase", "erasing")
                                .AddNumber("percent", percent)
                                .Text());
            }
        } else if (shownProgramming_) {
            out_.SetLiveLine(ProgrammingText(width));
        }
    }
}

void ConsoleProgress::Finish() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (shownProgramming_) out_.SetLiveLine(ProgrammingText(out_.Live() ? out_.Columns() : 80));
    }
    wake_.notify_all();
    if (ticker_.joinable()) ticker_.join();
    // Comes after the join, or the ticker could draw the line again below the finished one. The
    // destructor may still follow: the thread is no longer joinable then.
    out_.EndLiveLine();
}

}  // namespace console
