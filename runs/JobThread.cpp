/*
 * Runs one job at a time on a thread that is kept until Join, the destructor or the next Start
 * collects it. The mutex guards the thread object, while the atomic flag lets Running answer
 * without waiting for a Join in progress.
 */
#include "runs/JobThread.h"

#include <system_error>
#include <utility>

#include "platform/Diagnostics.h"

namespace runs {

JobThread::JobThread(std::function<void()> ended) : ended_(std::move(ended)) {}

JobThread::~JobThread() {
    Join();
}

bool JobThread::Start(std::function<void()> body, std::string* error) {
    std::lock_guard lock(mutex_);
    if (running_.load()) return false;
    // The previous job has returned; its thread only has to be collected.
    if (thread_.joinable()) thread_.join();
    // Set before the thread exists: set afterwards, it could overwrite the false of a body that
    // had already returned.
    running_ = true;
    try {
        thread_ = std::thread([this, body = std::move(body), label = platform::DiagnosticLabel()] {
            platform::SetDiagnosticLabel(label);
            body();
            running_ = false;
            if (ended_) ended_();
        });
    } catch (const std::system_error& failure) {
        running_ = false;
        if (error != nullptr) *error = failure.what();
        return false;
    }
    return true;
}

bool JobThread::Started() const {
    std::lock_guard lock(mutex_);
    return thread_.joinable();
}

void JobThread::Join() {
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) thread_.join();
}

}  // namespace runs
