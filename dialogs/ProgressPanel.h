// The progress panel of a flashing dialog: the texts the data exchange binds (total and
// written blocks, elapsed and remaining time, speed, percent), the bar, and the two timers
// that drive them: EraseTimer advances the erase's pseudo-progress, ProgramTimer works out
// times and speed while blocks are written. The job shares its side through its run's
// state; everything here runs on the UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "runs/ProgressFigures.h"
#include "runs/RunState.h"

class QLabel;
class QProgressBar;
class QTimer;
class QWidget;

namespace dialogs {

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
    // onTick: the dialog's timer handler, called with the timer's id (runs::EraseTimer,
    // runs::ProgramTimer); the timers are children of parent.
    ProgressPanel(QWidget& parent, runs::RunState& run, std::function<void(int)> onTick);

    void SetControls(const ProgressControls& controls) { controls_ = controls; }

    // The texts of an idle panel.
    void Reset();
    // Data exchange between the texts and the controls.
    void CopyToControls();
    void ReadControls();

    const std::string& TotalBlocksText() const { return totalBlocksText_; }
    void SetTotalBlocksText(const std::string& text) { totalBlocksText_ = text; }
    const runs::ProgressFigures& Figures() const { return figures_; }

    void StartTimer(int id, uint32_t periodMs);
    void StopTimer(int id);
    bool TimerActive(int id) const;
    void StopTimers();

    // One EraseTimer tick: the erase's pseudo-progress moves on by one percent.
    void EraseTick();
    // The ProgramTimer tick's figures, while the job writes blocks.
    void AdvanceFigures();

  private:
    runs::RunState& run_;
    std::function<void(int)> onTick_;
    ProgressControls controls_;
    QTimer* eraseTimer_ = nullptr;
    QTimer* programTimer_ = nullptr;
    std::string totalBlocksText_;
    runs::ProgressFigures figures_;
};

}  // namespace dialogs
