/*
 * Holds the texts of a run's progress, moves them to and from the controls, and runs one timer for
 * erasing and one for programming. Both timers report to the dialog's onTick_ handler, while
 * EraseTick and AdvanceFigures offer the work of a tick. The percent and written-blocks texts live
 * in the RunState; the other texts are the panel's own.
 */
#include "dialogs/ProgressPanel.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "dialogs/TemplateLayout.h"
#include "platform/Clock.h"
#include "runs/RunDisplay.h"

namespace dialogs {
namespace {

constexpr int kPercentTextLimit = 5;

int TimerInterval(uint32_t periodMs) {
    // Dialog timers run on the same (possibly sped-up) time base as the job.
    const auto real =
        std::chrono::duration_cast<std::chrono::milliseconds>(platform::RealDuration(periodMs));
    // At least 1 ms, because a sped-up period can round down to 0 and a zero QTimer fires on every
    // pass of the event loop; the upper bound keeps the value within int.
    return static_cast<int>(std::clamp<long long>(real.count(), 1, 1LL << 30));
}

QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

std::string EditText(QWidget* edit) {
    auto* line = qobject_cast<QLineEdit*>(edit);
    return line != nullptr ? line->text().toStdString() : std::string();
}

}  // namespace

// The parent owns both timers, so nothing here deletes them; the connections capture this, so the
// panel must stay in place while ticks can still arrive.
ProgressPanel::ProgressPanel(QWidget& parent, runs::RunState& run, std::function<void(int)> onTick)
    : run_(run), onTick_(std::move(onTick)) {
    eraseTimer_ = new QTimer(&parent);
    programTimer_ = new QTimer(&parent);
    eraseTimer_->setTimerType(Qt::PreciseTimer);
    programTimer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(eraseTimer_, &QTimer::timeout, &parent, [this] { onTick_(runs::EraseTimer); });
    QObject::connect(programTimer_, &QTimer::timeout, &parent,
                     [this] { onTick_(runs::ProgramTimer); });
}

// Changes only texts and figures; the controls follow with the next CopyToControls.
void ProgressPanel::Reset() {
    run_.percentText.Set("0%");
    figures_ = runs::ProgressFigures{};
    figures_.remainingText = "00:00";
    figures_.elapsedText = "00:00";
    figures_.speedText = "0 Blocks/Sec";
    totalBlocksText_ = "0";
    run_.writtenBlocksText.Set("0");
}

void ProgressPanel::CopyToControls() {
    SetEditText(controls_.totalBlocks, FromStd(totalBlocksText_));
    SetEditText(controls_.elapsed, FromStd(figures_.elapsedText));
    SetEditText(controls_.remaining, FromStd(figures_.remainingText));
    SetEditText(controls_.speed, FromStd(figures_.speedText));
    if (controls_.percent != nullptr) {
        controls_.percent->setText(FromStd(run_.percentText.Get()));
    }
    SetEditText(controls_.writtenBlocks, FromStd(run_.writtenBlocksText.Get()));
}

// An edit that is not set reads as empty text, while a missing percent label leaves the percent
// text as it was.
void ProgressPanel::ReadControls() {
    totalBlocksText_ = EditText(controls_.totalBlocks);
    figures_.elapsedText = EditText(controls_.elapsed);
    figures_.remainingText = EditText(controls_.remaining);
    figures_.speedText = EditText(controls_.speed);
    if (controls_.percent != nullptr) {
        run_.percentText.Set(controls_.percent->text().left(kPercentTextLimit).toStdString());
    }
    run_.writtenBlocksText.Set(EditText(controls_.writtenBlocks));
}

void ProgressPanel::StartTimer(int id, uint32_t periodMs) {
    if (id == runs::EraseTimer) {
        eraseTimer_->start(TimerInterval(periodMs));
    } else if (id == runs::ProgramTimer) {
        // The speed of the last run says nothing about this one.
        figures_.speed = 0;
        figures_.remainingSeconds = 0;
        programTimer_->start(TimerInterval(periodMs));
    }
}

void ProgressPanel::StopTimer(int id) {
    if (id == runs::EraseTimer) {
        eraseTimer_->stop();
    } else if (id == runs::ProgramTimer) {
        // The end of a run is shown by a tick after it; should the tick have been held up
        // past the stop, the end is shown here, so it is never lost.
        const runs::ProgressPhase phase = run_.progressPhase;
        const bool ending =
            phase == runs::ProgressPhase::Finished || phase == runs::ProgressPhase::Failed;
        // With the timer already stopped the tick is skipped, so a second StopTimer does not show
        // the end again.
        if (programTimer_->isActive() && ending) {
            onTick_(runs::ProgramTimer);
        }
        programTimer_->stop();
    }
}

bool ProgressPanel::TimerActive(int id) const {
    if (id == runs::EraseTimer) {
        return eraseTimer_->isActive();
    }
    if (id == runs::ProgramTimer) {
        return programTimer_->isActive();
    }
    return false;
}

void ProgressPanel::StopTimers() {
    eraseTimer_->stop();
    programTimer_->stop();
}

// Stops at 100: 41 becomes 42, but 100 stays 100 however long the erase takes. The bar is used
// unchecked, so SetControls must have supplied one before the first tick.
void ProgressPanel::EraseTick() {
    uint8_t percent = run_.erasePercent;
    if (percent < 100) {
        ++percent;
        run_.erasePercent = percent;
    }
    QProgressBar* bar = controls_.bar;
    bar->setValue(std::clamp<int>(percent, bar->minimum(), bar->maximum()));
    run_.percentText.Set(std::to_string(percent) + "%");
    CopyToControls();
}

void ProgressPanel::AdvanceFigures() {
    if (run_.progressPhase == runs::ProgressPhase::Programming) {
        // Unsigned 32-bit arithmetic carries the difference over a wrap of the tick count: start
        // 4294967000 and now 200 give 496 ms.
        const uint32_t elapsedMs = platform::TickMs() - run_.programStartMs;
        runs::AdvanceProgressFigures(figures_, elapsedMs, run_.writtenBlocks, run_.totalBlocks);
    }
}

}  // namespace dialogs
