// A job's progress bar: the range and position it last set, shown at the UI thread's pace.
// A job sets the position once per block, faster than a screen is drawn; only the latest
// setting is shown, and the job never waits for it.
#pragma once

#include <mutex>

class QProgressBar;

namespace dialogs {

class UiHandOver;

class ProgressBarFeed {
  public:
    // key: the hand-over key of this bar's latest setting, unique within handOver.
    ProgressBarFeed(UiHandOver& handOver, int key) : handOver_(handOver), key_(key) {}
    // UI thread, before any job: the bar that shows the settings.
    void SetBar(QProgressBar* bar) { bar_ = bar; }

    // Any thread.
    void SetRange(int lower, int upper);
    void SetPos(int pos);

  private:
    void Show();

    struct Setting {
        int lower = 0;
        int upper = 100;
        int pos = 0;
    };

    UiHandOver& handOver_;
    const int key_;
    QProgressBar* bar_ = nullptr;
    std::mutex mutex_;
    Setting setting_;
};

}  // namespace dialogs
