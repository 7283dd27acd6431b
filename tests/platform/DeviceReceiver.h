// The program's side of a line in the platform tests: a thread that waits on a
// SerialDevice and reads what arrives, 128 bytes at a time and again while a read came
// back full, as the flasher's exchange does. The test thread writes meanwhile.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Clock.h"
#include "platform/SerialDevice.h"

class DeviceReceiver {
  public:
    explicit DeviceReceiver(platform::SerialDevice& device)
        : device_(device), thread_([this] { Loop(); }) {}
    ~DeviceReceiver() {
        stop_ = true;
        cv_.notify_all();
        thread_.join();
    }
    DeviceReceiver(const DeviceReceiver&) = delete;
    DeviceReceiver& operator=(const DeviceReceiver&) = delete;

    // Waits (clock milliseconds) until the predicate holds over this receiver.
    bool WaitUntil(const std::function<bool(const DeviceReceiver&)>& done,
                   uint32_t timeoutMs = 200000) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, platform::RealDuration(timeoutMs), [&] { return done(*this); });
    }
    bool WaitForData(std::size_t count, uint32_t timeoutMs = 200000) {
        return WaitUntil([count](const DeviceReceiver& r) { return r.data_.size() >= count; },
                         timeoutMs);
    }
    bool WaitForText(const std::string& text, uint32_t timeoutMs = 200000) {
        return WaitUntil(
            [&text](const DeviceReceiver& r) { return r.data_.find(text) != std::string::npos; },
            timeoutMs);
    }
    bool WaitForLoss(uint32_t timeoutMs = 200000) {
        return WaitUntil([](const DeviceReceiver& r) { return r.lost_; }, timeoutMs);
    }

    std::string Data() const {
        std::lock_guard lock(mutex_);
        return data_;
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

  private:
    void Loop() {
        while (!stop_) {
            const auto wait = device_.WaitReadable(50);
            if (wait == platform::SerialDevice::Wait::Readable) {
                char buffer[128];
                int n = 0;
                do {
                    n = device_.Read(buffer, sizeof buffer);
                    std::lock_guard lock(mutex_);
                    ++reads_;
                    if (n > 0) {
                        data_.append(buffer, static_cast<std::size_t>(n));
                        lastArrivalMs_ = platform::TickMs();
                    }
                } while (n == static_cast<int>(sizeof buffer));
            } else if (wait != platform::SerialDevice::Wait::TimedOut) {
                // Closed, never opened or gone: nothing to wait on until the test reopens.
                std::unique_lock lock(mutex_);
                cv_.wait_for(lock, std::chrono::milliseconds(5), [this] { return stop_.load(); });
            }
            {
                std::lock_guard lock(mutex_);
                lost_ = lost_ || device_.Lost();
            }
            cv_.notify_all();
        }
    }

    platform::SerialDevice& device_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::string data_;
    int reads_ = 0;
    bool lost_ = false;
    uint32_t lastArrivalMs_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;  // last: it starts running at construction
};
