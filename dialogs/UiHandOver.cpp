#include "dialogs/UiHandOver.h"

#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <vector>

namespace dialogs {

UiHandOver::UiHandOver(QObject& ui)
    : ui_(ui), job_([this] {
          // Under the lock: a UI thread that has just seen the job running is already in
          // its wait when this wakes it.
          std::lock_guard lock(mutex_);
          cv_.notify_all();
      }) {
    if (wake_.Ok() && wake_.NotifierDescriptor() >= 0) {
        wakeNotifier_ =
            new QSocketNotifier(wake_.NotifierDescriptor(), QSocketNotifier::Read, &ui_);
        QObject::connect(wakeNotifier_, &QSocketNotifier::activated, &ui_,
                         [this] { RunPosted(); });
    }
}

UiHandOver::~UiHandOver() {
    if (job_.Started()) {
        // Not reached when the owner waited, as it must; a detached job would outlive us.
        Close();
        WaitForJob();
    }
    delete wakeNotifier_;
    wakeNotifier_ = nullptr;
}

void UiHandOver::Post(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        if (closing_) {
            return;
        }
        posted_.push_back(std::move(fn));
    }
    // A UI thread that waits for the job thread to end runs the work from its wait.
    cv_.notify_all();
    WakeUi();
}

bool UiHandOver::OnUiThread() const {
    return QThread::currentThread() == ui_.thread();
}

void UiHandOver::Show(std::function<void()> fn) {
    if (OnUiThread()) {
        if (!Closing()) {
            fn();
        }
        return;
    }
    Post(std::move(fn));
}

void UiHandOver::ShowLatest(int key, std::function<void()> fn, int paceMs) {
    if (OnUiThread()) {
        Show(std::move(fn));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (closing_) {
            return;
        }
        std::function<void()>& slot = latest_[key];
        const bool queued = static_cast<bool>(slot);
        slot = std::move(fn);
        if (queued) {
            return;  // the queued run takes this one instead
        }
        // The slot stays taken until the run: calls meanwhile only replace what it runs.
        posted_.push_back([this, key, paceMs] {
            QTimer::singleShot(paceMs, &ui_, [this, key] {
                std::function<void()> latest;
                {
                    std::lock_guard inner(mutex_);
                    latest = std::move(latest_[key]);
                    latest_[key] = nullptr;
                }
                if (latest && !Closing()) {
                    latest();
                }
            });
        });
    }
    cv_.notify_all();
    WakeUi();
}

void UiHandOver::RunLatestNow() {
    std::vector<std::function<void()>> due;
    {
        std::lock_guard lock(mutex_);
        for (auto& [key, fn] : latest_) {
            if (fn) {
                due.push_back(std::move(fn));
                fn = nullptr;  // the paced run that is still queued finds nothing to do
            }
        }
    }
    for (auto& fn : due) {
        if (!Closing()) {
            fn();
        }
    }
}

void UiHandOver::WakeUi() {
    if (wakeNotifier_ != nullptr) {
        wake_.Wake();
        return;
    }
    QMetaObject::invokeMethod(
        &ui_, [this] { RunPosted(); }, Qt::QueuedConnection);
}

void UiHandOver::RunPosted() {
    // Cleared before the queue is read: a post that comes meanwhile wakes it again, and at
    // worst a later call finds the queue empty.
    if (wakeNotifier_ != nullptr) wake_.Clear();
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(mutex_);
            if (posted_.empty()) {
                return;
            }
            fn = std::move(posted_.front());
            posted_.pop_front();
        }
        if (!Closing()) {
            fn();
        }
    }
}

void UiHandOver::Call(std::function<void()> fn) {
    if (OnUiThread()) {
        RunLatestNow();
        if (!Closing()) {
            fn();
        }
        return;
    }
    auto call = std::make_shared<UiCall>();
    call->fn = std::move(fn);
    {
        std::lock_guard lock(mutex_);
        if (closing_) {
            return;
        }
        ++waitingCalls_;
    }
    Post([this, call] {
        // A call that waits for its answer comes after everything shown before it.
        RunLatestNow();
        call->fn();
        {
            std::lock_guard lock(mutex_);
            call->done = true;
        }
        cv_.notify_all();
    });
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return call->done || closing_; });
    --waitingCalls_;
}

void UiHandOver::Close() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    cv_.notify_all();
}

std::size_t UiHandOver::PendingCalls() const {
    std::lock_guard lock(mutex_);
    return waitingCalls_;
}

bool UiHandOver::StartJob(std::function<void()> body, std::string& error) {
    if (job_.Running()) {
        WaitForJob();
    }
    return job_.Start(std::move(body), &error);
}

bool UiHandOver::HasJobThread() const {
    return job_.Started();
}

bool UiHandOver::JobRunning() const {
    return job_.Running();
}

void UiHandOver::WaitForJob() {
    {
        std::unique_lock lock(mutex_);
        while (job_.Running()) {
            if (!posted_.empty()) {
                lock.unlock();
                RunPosted();
                lock.lock();
                continue;
            }
            cv_.wait(lock);
        }
    }
    job_.Join();
}

}  // namespace dialogs
