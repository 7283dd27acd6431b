/*
 * Records what a job shows on its dialog and wires a simulated device to the link under test. Job
 * threads write through the DialogOps overrides while the test thread reads through the const
 * getters; one mutex guards all of the recorded state, and getters return copies made before it is
 * released. LogLine also wakes WaitForLog. SimLink publishes the simulator's pty path in the
 * environment and points the dialog and job at it, which has to happen before Open runs OpenPort.
 */
#include "tests/serial/TestDialog.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "kestrune/serial/Ports.h"
#include "platform/Clock.h"
#include "sim/Inverter.h"

namespace kestrune::testing {

void TestDialog::SetPortName(std::string name) {
    std::lock_guard lock(mutex_);
    portName_ = std::move(name);
}

void TestDialog::SetBaudIndex(int index) {
    std::lock_guard lock(mutex_);
    baudIndex_ = index;
}

void TestDialog::SetNegotiate(bool negotiate) {
    std::lock_guard lock(mutex_);
    negotiate_ = negotiate;
}

void TestDialog::LogLine(const std::string& text, outcome::Severity severity) {
    {
        std::lock_guard lock(mutex_);
        log_.push_back(text);
        // Errors and warnings are copies of lines that are also in log_, so a test can find them
        // through either list.
        if (severity == outcome::Severity::Error) errors_.push_back(text);
        if (severity == outcome::Severity::Warning) warnings_.push_back(text);
        // Pushed under the same lock as the text, so index i in logTicks_ belongs to index i in
        // log_; LoggedAtMs relies on that.
        logTicks_.push_back(platform::TickMs());
    }
    // Notified after the lock is released, so a woken waiter can take the mutex straight away.
    logged_.notify_all();
}

void TestDialog::EnableJobButtons(bool enable) {
    std::lock_guard lock(mutex_);
    buttonStates_.push_back(enable);
}

void TestDialog::StartTimer(int id, uint32_t periodMs) {
    std::lock_guard lock(mutex_);
    timerCalls_.push_back({id, true, periodMs});
}

void TestDialog::StopTimer(int id) {
    std::lock_guard lock(mutex_);
    timerCalls_.push_back({id, false, 0});
}

void TestDialog::SetProgressRange(int lower, int upper) {
    std::lock_guard lock(mutex_);
    progressRange_ = {lower, upper};
}

void TestDialog::SetProgressPos(int pos) {
    std::lock_guard lock(mutex_);
    progressPositions_.push_back(pos);
}

void TestDialog::MessageBox(const std::string& text) {
    std::lock_guard lock(mutex_);
    messageBoxes_.push_back(text);
}

void TestDialog::SetTotalBlocksText(const std::string& text) {
    std::lock_guard lock(mutex_);
    totalBlocksText_ = text;
}

std::string TestDialog::PortName() {
    std::lock_guard lock(mutex_);
    return portName_;
}

int TestDialog::BaudIndex() {
    std::lock_guard lock(mutex_);
    return baudIndex_;
}

bool TestDialog::NegotiateBaud() {
    std::lock_guard lock(mutex_);
    return negotiate_;
}

std::vector<std::string> TestDialog::Log() const {
    std::lock_guard lock(mutex_);
    // Stored oldest first, so the reverse iterators put the newest line at index 0.
    return {log_.rbegin(), log_.rend()};
}

std::string TestDialog::TopLine() const {
    std::lock_guard lock(mutex_);
    return log_.empty() ? std::string() : log_.back();
}

bool TestDialog::Logged(const std::string& text) const {
    std::lock_guard lock(mutex_);
    return std::find(log_.begin(), log_.end(), text) != log_.end();
}

std::optional<uint32_t> TestDialog::LoggedAtMs(const std::string& text) const {
    std::lock_guard lock(mutex_);
    const auto line = std::find(log_.begin(), log_.end(), text);
    if (line == log_.end()) return std::nullopt;
    return logTicks_[static_cast<std::size_t>(line - log_.begin())];
}

std::vector<std::string> TestDialog::Warnings() const {
    std::lock_guard lock(mutex_);
    return warnings_;
}

std::vector<std::string> TestDialog::Errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

std::vector<std::string> TestDialog::MessageBoxes() const {
    std::lock_guard lock(mutex_);
    return messageBoxes_;
}

std::string TestDialog::TotalBlocksText() const {
    std::lock_guard lock(mutex_);
    return totalBlocksText_;
}

std::vector<int> TestDialog::ProgressPositions() const {
    std::lock_guard lock(mutex_);
    return progressPositions_;
}

std::pair<int, int> TestDialog::ProgressRange() const {
    std::lock_guard lock(mutex_);
    return progressRange_;
}

std::vector<bool> TestDialog::ButtonStates() const {
    std::lock_guard lock(mutex_);
    return buttonStates_;
}

std::vector<TestDialog::TimerCall> TestDialog::TimerCalls() const {
    std::lock_guard lock(mutex_);
    return timerCalls_;
}

bool TestDialog::TimerRunning(int id) const {
    std::lock_guard lock(mutex_);
    // The newest call for this id decides: start, stop, start reads as running. An id with no
    // recorded call is not running.
    for (auto call = timerCalls_.rbegin(); call != timerCalls_.rend(); ++call) {
        if (call->id == id) return call->start;
    }
    return false;
}

bool TestDialog::WaitForLog(const std::string& text, uint32_t timeoutMs) const {
    std::unique_lock lock(mutex_);
    // The condition variable waits in real time, so the clock milliseconds are converted first.
    // The predicate is checked before sleeping, so a line logged earlier returns true at once; on
    // time-out the result is the predicate's last value.
    return logged_.wait_for(lock, platform::RealDuration(timeoutMs), [&] {
        return std::find(log_.begin(), log_.end(), text) != log_.end();
    });
}

SimLink::SimLink(std::shared_ptr<sim::Device> simulated, std::string name)
    : device(std::move(simulated)), sim(device), comName(std::move(name)) {
    const std::string map = comName + "=" + sim.SlavePath();
    setenv("SERIAL_COM_MAP", map.c_str(), 1);
    dialog.SetPortName(comName);
    job.mainDialog = &dialog;
}

SimLink::~SimLink() {
    // The body runs before any member is destroyed, so the port closes while the simulator still
    // exists.
    link.serialPort.Close();
    unsetenv("SERIAL_COM_MAP");
}

bool SimLink::Open(bool negotiate) {
    OpenPort(flasher, negotiate);
    return link.serialPort.IsOpen();
}

std::shared_ptr<sim::Device> ScriptedInverter(std::vector<sim::Replies> script) {
    return std::make_shared<sim::Inverter>(
        sim::Inverter::Options{}, std::make_shared<sim::ScriptedHandler>(std::move(script)));
}

uint32_t ClockSince(uint32_t start) {
    // Unsigned subtraction is modulo 2^32: from 0xFFFFFF00 to 0x100 gives 0x200, 512 ms.
    return platform::TickMs() - start;
}

}  // namespace kestrune::testing
