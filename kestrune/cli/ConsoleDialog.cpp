#include "kestrune/cli/ConsoleDialog.h"

#include <algorithm>
#include <chrono>
#include <iterator>

#include "kestrune/bootloader/Protocol.h"
#include "kestrune/serial/Ports.h"
#include "kestrune/service/ServiceOperations.h"
#include "platform/Clock.h"
#include "platform/Json.h"

namespace kestrune::cli {
namespace {

// A person reads no faster; a terminal over SSH should not carry more.
constexpr auto kRedrawPeriod = std::chrono::milliseconds(100);

// The job's lines that report a failure: --quiet keeps these.
const char* const kErrorLines[] = {
    protocol::kConnectFail,     protocol::kWriteFail,     protocol::kVerifyFail,
    protocol::kDspImageMissing, protocol::kDspImageEmpty, protocol::kMcuImageEmpty,
    protocol::kImageEmpty,      protocol::kImageOpenFail, protocol::kImageReadFail,
    kSetupFail,                 kReadStatusFail,          kTurnToStandbyFail,
};

bool IsErrorLine(const std::string& text) {
    return std::find(std::begin(kErrorLines), std::end(kErrorLines), text) !=
           std::end(kErrorLines);
}

}  // namespace

ConsoleDialog::ConsoleDialog(JobState& job, platform::ConsoleOutput& out, Choices choices)
    : job_(job), out_(out), choices_(std::move(choices)), startMs_(platform::TickMs()) {
    job_.mainDialog = this;
    ticker_ = std::thread([this] { Ticker(); });
}

ConsoleDialog::~ConsoleDialog() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (ticker_.joinable()) ticker_.join();
    DialogOps* self = this;
    job_.mainDialog.compare_exchange_strong(self, nullptr);
}

uint32_t ConsoleDialog::SinceStartMs() const {
    return platform::TickMs() - startMs_;
}

void ConsoleDialog::Show(const std::string& text, const char* type) {
    if (out_.OutputFormat() == platform::ConsoleOutput::Format::Json) {
        out_.Record(platform::JsonObject()
                        .Add("type", type)
                        .AddNumber("t_ms", SinceStartMs())
                        .Add("text", text)
                        .Text());
        return;
    }
    out_.Line(text);
}

void ConsoleDialog::LogLine(const std::string& text) {
    if (text == protocol::kConnecting) connected_ = true;
    if (text == protocol::kVerifying) verified_ = true;
    if (out_.Quiet() && !IsErrorLine(text)) return;
    Show(text, "log");
}

void ConsoleDialog::Note(const std::string& text, bool error) {
    if (out_.Quiet() && !error) return;
    Show(text, error ? "error" : "note");
}

void ConsoleDialog::MessageBox(const std::string& text) {
    if (text == kCannotOpen) portRefused_ = true;
    // A message box is the dialog's way of saying that the job cannot even begin.
    Show(text, "error");
}

void ConsoleDialog::EnableJobButtons(bool) {}
void ConsoleDialog::SetProgressRange(int, int) {}
void ConsoleDialog::SetProgressPos(int) {}
void ConsoleDialog::SetTotalBlocksText(const std::string&) {}

void ConsoleDialog::StartTimer(int id, uint32_t periodMs) {
    std::lock_guard lock(mutex_);
    const uint32_t now = platform::TickMs();
    if (id == EraseTimer) {
        eraseTimer_ = true;
        erasePeriodMs_ = std::max<uint32_t>(periodMs, 1);
        eraseTimerStartMs_ = now;
        lastErasePercentRecord_ = 101;
    } else if (id == ProgramTimer) {
        programTimer_ = true;
        programTimerStartMs_ = now;
        programTicks_ = 0;
        // The speed of an earlier run says nothing about this one.
        figures_ = platform::ProgressFigures{};
        shownProgramming_ = true;
    }
}

void ConsoleDialog::StopTimer(int id) {
    std::lock_guard lock(mutex_);
    const uint32_t now = platform::TickMs();
    Advance(now);
    if (id == EraseTimer) {
        eraseTimer_ = false;
    } else if (id == ProgramTimer) {
        programTimer_ = false;
    }
}

// The dialog's timer handler, for every tick that has fallen due since the last call.
void ConsoleDialog::Advance(uint32_t now) {
    if (eraseTimer_) {
        const uint32_t ticks = (now - eraseTimerStartMs_) / erasePeriodMs_;
        const auto percent = static_cast<uint8_t>(std::min<uint32_t>(ticks, 100));
        if (percent > job_.erasePercent.load()) job_.erasePercent = percent;
    }
    if (!programTimer_) return;
    const uint32_t due = (now - programTimerStartMs_) / 1000;
    if (due == programTicks_) return;
    programTicks_ = due;
    if (job_.progressPhase.load() == ProgressPhase::Programming) {
        platform::AdvanceProgressFigures(figures_, now - job_.programStartMs.load(),
                                         job_.writtenBlocks.load(), job_.totalBlocks.load());
    }
    if (out_.OutputFormat() == platform::ConsoleOutput::Format::Json && !out_.Quiet()) {
        out_.Record(platform::JsonObject()
                        .Add("type", "progress")
                        .AddNumber("t_ms", SinceStartMs())
                        .Add("phase", "programming")
                        .AddNumber("written", job_.writtenBlocks.load())
                        .AddNumber("total", job_.totalBlocks.load())
                        .Add("percent", job_.percentText.Get())
                        .Add("elapsed", figures_.elapsedText)
                        .Add("remaining", figures_.remainingText)
                        .Add("speed", figures_.speedText)
                        .Text());
    }
}

void ConsoleDialog::Ticker() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, kRedrawPeriod);
        if (stopping_) break;
        Advance(platform::TickMs());
        const int width = out_.Live() ? out_.Columns() : 80;
        if (eraseTimer_) {
            const unsigned percent = job_.erasePercent.load();
            out_.SetLiveLine(platform::ErasingLine(percent, width));
            if (out_.OutputFormat() == platform::ConsoleOutput::Format::Json && !out_.Quiet() &&
                percent / 10 != lastErasePercentRecord_ / 10) {
                lastErasePercentRecord_ = percent;
                out_.Record(platform::JsonObject()
                                .Add("type", "progress")
                                .AddNumber("t_ms", SinceStartMs())
                                .Add("phase", "erasing")
                                .AddNumber("percent", percent)
                                .Text());
            }
        } else if (shownProgramming_) {
            out_.SetLiveLine(platform::ProgrammingLine(
                job_.writtenBlocks.load(), job_.totalBlocks.load(), figures_.elapsedText,
                figures_.remainingText, figures_.speedText, width));
        }
    }
}

void ConsoleDialog::Finish() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (shownProgramming_) {
            out_.SetLiveLine(platform::ProgrammingLine(
                job_.writtenBlocks.load(), job_.totalBlocks.load(), figures_.elapsedText,
                figures_.remainingText, figures_.speedText, out_.Live() ? out_.Columns() : 80));
        }
    }
    wake_.notify_all();
    if (ticker_.joinable()) ticker_.join();
    out_.EndLiveLine();
}

}  // namespace kestrune::cli
