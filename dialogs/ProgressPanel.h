// The progress panel of a flashing dialog: the texts the data exchange binds (total and
// written blocks, elapsed and remaining time, speed, percent), the bar, and the two timers
// that drive them: EraseTimer advances the erase's pseudo-progress, ProgramTimer works out
// times and speed while blocks are written. The job shares its side through ProgressState;
// everything here runs on the UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ProgressFigures.h"
#include "platform/SharedText.h"

class QLabel;
class QProgressBar;
class QTimer;
class QWidget;

namespace dialogs {

// What a job's state shares with the panel.
struct ProgressState {
    platform::SharedText& percentText;
    platform::SharedText& writtenBlocksText;
    std::atomic<uint32_t>& totalBlocks;
    std::atomic<uint32_t>& writtenBlocks;
    std::atomic<uint32_t>& programStartMs;
    std::atomic<uint8_t>& erasePercent;
    std::function<bool()> programming;  // the job is writing blocks
    std::function<bool()> ending;       // the job has finished or failed; a tick shows it
};

// Both programs' job states name these the same way; their phase types differ.
template <class State>
ProgressState ProgressStateOf(State& state) {
    using Phase = decltype(state.progressPhase.load());
    return {state.percentText,
            state.writtenBlocksText,
            state.totalBlocks,
            state.writtenBlocks,
            state.programStartMs,
            state.erasePercent,
            [&state] { return state.progressPhase == Phase::Programming; },
            [&state] {
                const Phase phase = state.progressPhase;
                return phase == Phase::Finished || phase == Phase::Failed;
            }};
}

struct ProgressControls {
    QWidget* totalBlocks = nullptr;
    QWidget* writtenBlocks = nullptr;
    QWidget* elapsed = nullptr;
    QWidget* remaining = nullptr;
    QWidget* speed = nullptr;
    QLabel* percent = nullptr;
    QProgressBar* bar = nullptr;
};

class ProgressPanel {
  public:
    static constexpr int kEraseTimer = 1;
    static constexpr int kProgramTimer = 2;

    // onTick: the dialog's timer handler, called with the timer's id; the timers are
    // children of parent.
    ProgressPanel(QWidget& parent, ProgressState state, std::function<void(int)> onTick);

    void SetControls(const ProgressControls& controls) { controls_ = controls; }

    // The texts of an idle panel.
    void Reset();
    // Data exchange between the texts and the controls.
    void CopyToControls();
    void ReadControls();

    const std::string& TotalBlocksText() const { return totalBlocksText_; }
    void SetTotalBlocksText(const std::string& text) { totalBlocksText_ = text; }
    const platform::ProgressFigures& Figures() const { return figures_; }

    void StartTimer(int id, uint32_t periodMs);
    void StopTimer(int id);
    bool TimerActive(int id) const;
    void StopTimers();

    // One EraseTimer tick: the erase's pseudo-progress moves on by one percent.
    void EraseTick();
    // The ProgramTimer tick's figures, while the job writes blocks.
    void AdvanceFigures();

  private:
    ProgressState state_;
    std::function<void(int)> onTick_;
    ProgressControls controls_;
    QTimer* eraseTimer_ = nullptr;
    QTimer* programTimer_ = nullptr;
    std::string totalBlocksText_;
    platform::ProgressFigures figures_;
};

}  // namespace dialogs
