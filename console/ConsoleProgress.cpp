#include "console/ConsoleProgress.h"

#include <algorithm>
#include <chrono>

#include "console/Json.h"
#include "platform/Clock.h"

namespace console {
namespace {

using platform::TickMs;

// A person reads no faster; a terminal over SSH should not carry more.
constexpr auto kRedrawPeriod = std::chrono::milliseconds(100);
constexpr uint32_t kProgramTickMs = 1000;

}  // namespace

ConsoleProgress::ConsoleProgress(ConsoleOutput& out, ProgressSource source)
    : out_(out), source_(std::move(source)), startMs_(TickMs()) {
    ticker_ = std::thread([this] { Ticker(); });
}

ConsoleProgress::~ConsoleProgress() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (ticker_.joinable()) ticker_.join();
}

uint32_t ConsoleProgress::SinceStartMs() const {
    return TickMs() - startMs_;
}

void ConsoleProgress::Show(const std::string& text, const char* type,
                           outcome::Severity severity) {
    if (out_.OutputFormat() == ConsoleOutput::Format::Json) {
        out_.Record(JsonObject()
                        .Add("type", type)
                        .AddNumber("t_ms", SinceStartMs())
                        .Add("severity", outcome::SeverityText(severity))
                        .Add("text", text)
                        .Text());
        return;
    }
    out_.Line(text);
}

void ConsoleProgress::StartTimer(int id, uint32_t periodMs) {
    std::lock_guard lock(mutex_);
    const uint32_t now = TickMs();
    if (id == kEraseTimer) {
        eraseTimer_ = true;
        erasePeriodMs_ = std::max<uint32_t>(periodMs, 1);
        eraseTimerStartMs_ = now;
        lastEraseRecord_ = 101;
    } else if (id == kProgramTimer) {
        programTimer_ = true;
        programTimerStartMs_ = now;
        programTicks_ = 0;
        // The speed of an earlier run says nothing about this one.
        figures_ = platform::ProgressFigures{};
        shownProgramming_ = true;
    }
}

void ConsoleProgress::StopTimer(int id) {
    std::lock_guard lock(mutex_);
    Advance(TickMs());
    if (id == kEraseTimer) {
        eraseTimer_ = false;
    } else if (id == kProgramTimer) {
        programTimer_ = false;
    }
}

// The dialog's timer handler, for every tick that has fallen due since the last call.
void ConsoleProgress::Advance(uint32_t now) {
    if (eraseTimer_) {
        const uint32_t ticks = (now - eraseTimerStartMs_) / erasePeriodMs_;
        const auto percent = static_cast<uint8_t>(std::min<uint32_t>(ticks, 100));
        if (percent > source_.erasePercent->load()) source_.erasePercent->store(percent);
    }
    if (!programTimer_) return;
    const uint32_t due = (now - programTimerStartMs_) / kProgramTickMs;
    if (due == programTicks_) return;
    programTicks_ = due;
    if (source_.programming()) {
        platform::AdvanceProgressFigures(figures_, now - source_.programStartMs->load(),
                               source_.writtenBlocks->load(), source_.totalBlocks->load());
    }
    if (out_.OutputFormat() == ConsoleOutput::Format::Json && !out_.Quiet()) {
        out_.Record(JsonObject()
                        .Add("type", "progress")
                        .AddNumber("t_ms", SinceStartMs())
                        .Add("phase", "programming")
                        .AddNumber("written", source_.writtenBlocks->load())
                        .AddNumber("total", source_.totalBlocks->load())
                        .Add("percent", source_.percentText())
                        .Add("elapsed", figures_.elapsedText)
                        .Add("remaining", figures_.remainingText)
                        .Add("speed", figures_.speedText)
                        .Text());
    }
}

std::string ConsoleProgress::ProgrammingText(int width) const {
    return ProgrammingLine(source_.writtenBlocks->load(), source_.totalBlocks->load(),
                           figures_.elapsedText, figures_.remainingText, figures_.speedText,
                           width);
}

void ConsoleProgress::Ticker() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, kRedrawPeriod);
        if (stopping_) break;
        Advance(TickMs());
        const int width = out_.Live() ? out_.Columns() : 80;
        if (eraseTimer_) {
            const unsigned percent = source_.erasePercent->load();
            out_.SetLiveLine(ErasingLine(percent, width));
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
    out_.EndLiveLine();
}

}  // namespace console
