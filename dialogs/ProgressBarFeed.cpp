/*
 * Setters store a job's range or position under the mutex and queue Show under one key; Show
 * copies the setting, releases the lock and draws it.
 */
#include "dialogs/ProgressBarFeed.h"

#include <QProgressBar>
#include <algorithm>

#include "dialogs/UiHandOver.h"

namespace dialogs {

void ProgressBarFeed::SetRange(int lower, int upper) {
    {
        std::lock_guard lock(mutex_);
        setting_.lower = lower;
        setting_.upper = upper;
    }
    handOver_.ShowLatest(key_, [this] { Show(); });
}

void ProgressBarFeed::SetPos(int pos) {
    {
        std::lock_guard lock(mutex_);
        setting_.pos = pos;
    }
    handOver_.ShowLatest(key_, [this] { Show(); });
}

void ProgressBarFeed::Show() {
    Setting latest;
    {
        std::lock_guard lock(mutex_);
        latest = setting_;
    }
    if (bar_ == nullptr) {
        return;
    }
    // An empty range would turn the bar into a busy indicator; it stays empty instead.
    bar_->setRange(latest.lower, latest.upper > latest.lower ? latest.upper : latest.lower + 1);
    // Clamped after the range is set, since QProgressBar ignores a value outside it: 130 in 0..100
    // shows as 100.
    bar_->setValue(std::clamp(latest.pos, bar_->minimum(), bar_->maximum()));
}

}  // namespace dialogs
