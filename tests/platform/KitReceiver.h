// Collects what a SerialKit delivers on its dialog thread, reading the way the flasher's
// receive handler does: 128 bytes at a time, again while a read came back full.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/SerialKit.h"

class KitReceiver {
  public:
    // With 300 bytes waiting, Drain reads 128, 128 and 44, while ReadOnce takes 128 and leaves the
    // rest for a later notification. DoNotRead only counts notifications.
    enum class Mode { Drain, ReadOnce, DoNotRead };

    explicit KitReceiver(platform::SerialKit& kit, Mode mode = Mode::Drain)
        : kit_(kit), mode_(mode) {}

    // The returned function holds a pointer to this receiver, which must therefore outlive every
    // call the kit makes to it.
    platform::SerialKit::Notify Notify() {
        return [this](uint32_t param) { OnNotify(param); };
    }

    // Waits (clock milliseconds) until the predicate holds over this receiver.
    bool WaitUntil(const std::function<bool(const KitReceiver&)>& done,
                   uint32_t timeoutMs = 200000) {
        // The predicate runs with this lock held, so it must use the Locked accessors: Data() or
        // Reads() would lock the same mutex again and hang. It is tested before the first wait, so
        // data that came earlier is not missed.
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, platform::RealDuration(timeoutMs), [&] { return done(*this); });
    }
    // Counts all bytes since construction, not new ones, as the collected data is never cleared.
    bool WaitForData(std::size_t count, uint32_t timeoutMs = 200000) {
        return WaitUntil([count](const KitReceiver& r) { return r.data_.size() >= count; },
                         timeoutMs);
    }
    // Searches everything collected, so a text split over two reads is still found.
    bool WaitForText(const std::string& text, uint32_t timeoutMs = 200000) {
        return WaitUntil(
            [&text](const KitReceiver& r) { return r.data_.find(text) != std::string::npos; },
            timeoutMs);
    }

    std::string Data() const {
        std::lock_guard lock(mutex_);
        return data_;
    }
    int RxNotifications() const {
        std::lock_guard lock(mutex_);
        return rxNotifications_;
    }
    std::vector<uint32_t> Errors() const {
        std::lock_guard lock(mutex_);
        return errors_;
    }
    int Reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    // Tick of the last arrival.
    uint32_t LastArrivalMs() const {
        std::lock_guard lock(mutex_);
        return lastArrivalMs_;
    }

    // Const access for WaitUntil predicates (called with the lock held).
    const std::string& DataLocked() const { return data_; }
    int RxNotificationsLocked() const { return rxNotifications_; }
    std::size_t ErrorCountLocked() const { return errors_.size(); }

  private:
    void OnNotify(uint32_t param) {
        // Held through all reads of one notification, so a waiter sees their result as a whole.
        std::lock_guard lock(mutex_);
        if ((param & platform::EvRxChar) != 0) {
            ++rxNotifications_;
            if (mode_ != Mode::DoNotRead) {
                char buffer[128];
                int n;
                do {
                    n = kit_.Read(buffer, sizeof buffer);
                    // Reads that return nothing count as well: exactly 128 waiting bytes make two
                    // reads in Drain mode.
                    ++reads_;
                    if (n > 0) {
                        data_.append(buffer, static_cast<std::size_t>(n));
                        lastArrivalMs_ = platform::TickMs();
                    }
                } while (mode_ == Mode::Drain && n == static_cast<int>(sizeof buffer));
            }
        }
        // Tested apart from the receive flag, because one notification can carry both; the whole
        // value is stored, not just the error bit.
        if ((param & platform::EvErr) != 0) {
            errors_.push_back(param);
        }
        cv_.notify_all();
    }

    platform::SerialKit& kit_;
    Mode mode_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::string data_;
    int rxNotifications_ = 0;
    int reads_ = 0;
    uint32_t lastArrivalMs_ = 0;
    std::vector<uint32_t> errors_;
};
