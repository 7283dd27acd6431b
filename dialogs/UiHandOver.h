// The hand-over of a job's calls to the UI thread, and the dialog's job thread. The job
// thread hands work over under our own lock and the UI thread is woken through an eventfd,
// so nothing that a job passes to the UI thread depends on the event loop's inner locking.
// Once closing, every call returns at once without running, so a job that is being stopped
// never waits for a dialog that is going away.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "platform/WakeHandle.h"
#include "runs/JobThread.h"

class QObject;
class QSocketNotifier;

namespace dialogs {

class UiHandOver {
  public:
    // ui: an object of the UI thread (the dialog), which the hand-over must not outlive.
    explicit UiHandOver(QObject& ui);
    // The job thread must have ended (WaitForJob) before.
    ~UiHandOver();
    UiHandOver(const UiHandOver&) = delete;
    UiHandOver& operator=(const UiHandOver&) = delete;

    // Any thread: queues fn for the UI thread and wakes it; never waits.
    void Post(std::function<void()> fn);
    // Any thread: as Post, but on the UI thread itself fn runs at once (once closing, not
    // at all). What a job shows goes this way: it never waits for the UI thread.
    void Show(std::function<void()> fn);
    // Any thread: as Show, but of the calls given one key only the latest runs, paceMs
    // after the first of them at the most. A figure that changes faster than anyone can
    // read it (a progress bar per data line) is drawn a few times a second, however fast
    // the job goes, and the queue never grows with it.
    void ShowLatest(int key, std::function<void()> fn, int paceMs = kShowPaceMs);
    static constexpr int kShowPaceMs = 40;
    // Any thread: runs fn on the UI thread and returns when it has run; at once, without
    // running it, once closing. On the UI thread itself fn runs directly. What was shown
    // before is on the screen by then, paced or not.
    void Call(std::function<void()> fn);
    // UI thread: runs what was posted.
    void RunPosted();

    // From here on calls return at once and posted work is dropped.
    void Close();
    bool Closing() const { return closing_.load(); }
    // Calls of the job thread that wait for the UI thread right now.
    std::size_t PendingCalls() const;

    // UI thread: starts body on the job thread, once an earlier job has ended. False, with
    // the reason, when the system has no thread to give.
    bool StartJob(std::function<void()> body, std::string& error);
    // A job thread was started and not yet joined.
    bool HasJobThread() const;
    // True from the start of a job until its thread has ended.
    bool JobRunning() const;
    // UI thread: waits for the job thread to end, running the calls it makes meanwhile,
    // and joins it.
    void WaitForJob();

  private:
    struct UiCall {
        std::function<void()> fn;
        bool done = false;
    };

    void WakeUi();
    bool OnUiThread() const;
    // UI thread: runs the latest call of every key now instead of at its pace.
    void RunLatestNow();

    QObject& ui_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> posted_;
    std::map<int, std::function<void()>> latest_;  // per key, the call waiting to run
    std::size_t waitingCalls_ = 0;
    platform::WakeHandle wake_;
    QSocketNotifier* wakeNotifier_ = nullptr;
    std::atomic<bool> closing_{false};
    // Last: joined before what its job uses of the hand-over goes.
    runs::JobThread job_;
};

}  // namespace dialogs
