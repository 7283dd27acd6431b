#include "upgrader/job/JobRunner.h"

#include <utility>

namespace upgrader {

JobRunner::~JobRunner() {
    Join();
}

bool JobRunner::Start(std::function<void()> body) {
    std::lock_guard lock(mutex_);
    if (running_.load()) return false;
    // The previous job has returned; its thread only has to be collected.
    if (thread_.joinable()) thread_.join();
    running_ = true;
    thread_ = std::thread([this, body = std::move(body)] {
        body();
        running_ = false;
    });
    return true;
}

bool JobRunner::Running() const {
    return running_.load();
}

void JobRunner::Join() {
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) thread_.join();
}

}  // namespace upgrader
