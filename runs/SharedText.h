// A text written by one thread and read by another: the job writes the progress texts,
// the dialog's timer shows them. Handed over under a lock, so a reader always sees a
// whole text as last written.
#pragma once

#include <mutex>
#include <string>
#include <utility>

namespace runs {

class SharedText {
  public:
    SharedText() = default;
    explicit SharedText(std::string initial) : text_(std::move(initial)) {}
    void Set(std::string text) {
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
    }
    std::string Get() const {
        std::lock_guard lock(mutex_);
        return text_;
    }

  private:
    mutable std::mutex mutex_;
    std::string text_;
};

}  // namespace runs
