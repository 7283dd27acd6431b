// The two progress timers of a dialog, as a console front end keeps them: the erase's
// pseudo-progress and the once-a-second figures are worked out by a ticker thread of our
// own, which also redraws the live line at most ten times a second, so a job thread never
// waits on the terminal for its progress. Both programs' console front ends use it, each
// with its own job state behind the source.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "console/ConsoleOutput.h"
#include "outcome/Outcome.h"
#include "platform/ProgressFigures.h"

namespace console {

// Where the progress is read from: the job state's fields.
struct ProgressSource {
    std::atomic<uint8_t>* erasePercent = nullptr;
    const std::atomic<uint32_t>* programStartMs = nullptr;
    const std::atomic<uint32_t>* writtenBlocks = nullptr;
    const std::atomic<uint32_t>* totalBlocks = nullptr;
    std::function<bool()> programming;  // the phase in which the figures are worked out
    std::function<std::string()> percentText;
};

// Both programs' job states name these fields the same way; their phase types differ.
template <class State>
ProgressSource ProgressSourceOf(State& state) {
    using Phase = decltype(state.progressPhase.load());
    ProgressSource source;
    source.erasePercent = &state.erasePercent;
    source.programStartMs = &state.programStartMs;
    source.writtenBlocks = &state.writtenBlocks;
    source.totalBlocks = &state.totalBlocks;
    source.programming = [&state] { return state.progressPhase.load() == Phase::Programming; };
    source.percentText = [&state] { return state.percentText.Get(); };
    return source;
}

class ConsoleProgress {
public:
    // The dialogs' timer ids.
    static constexpr int kEraseTimer = 1;
    static constexpr int kProgramTimer = 2;

    ConsoleProgress(ConsoleOutput& out, ProgressSource source);
    ~ConsoleProgress();  // stops the ticker
    ConsoleProgress(const ConsoleProgress&) = delete;
    ConsoleProgress& operator=(const ConsoleProgress&) = delete;

    void StartTimer(int id, uint32_t periodMs);
    void StopTimer(int id);
    // Draws the last figures and leaves the live line; the ticker stops.
    void Finish();

    // A line of the run as text, or as a JSON record of the given type ("log", "note",
    // "error") with its severity, stamped with the clock milliseconds since the start.
    void Show(const std::string& text, const char* type, outcome::Severity severity);
    uint32_t SinceStartMs() const;

private:
    void Ticker();
    void Advance(uint32_t now);  // under mutex_
    std::string ProgrammingText(int width) const;

    ConsoleOutput& out_;
    const ProgressSource source_;
    const uint32_t startMs_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool eraseTimer_ = false;
    uint32_t erasePeriodMs_ = 50;
    uint32_t eraseTimerStartMs_ = 0;
    bool programTimer_ = false;
    uint32_t programTimerStartMs_ = 0;
    uint32_t programTicks_ = 0;
    bool shownProgramming_ = false;
    unsigned lastEraseRecord_ = 101;
    platform::ProgressFigures figures_;
    std::thread ticker_;
};

}  // namespace console
