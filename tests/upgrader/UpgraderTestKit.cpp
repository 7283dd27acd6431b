/*
 * Supports the upgrader tests from both ends: it records what a job does to its dialog and puts a
 * simulated main unit behind the serial port the job talks to. A rig builds its bootloader or
 * script first, then the unit around it, then the simulator, whose slave path is selected in the
 * dialog or opened directly. A job may call RecordingOps from its own thread while the test reads
 * copies, so one mutex guards the lists and the port name. After the run, a test compares the
 * records and the lines the device heard or holds with the outcome and warnings given here for a
 * last log line.
 */
#include "tests/upgrader/UpgraderTestKit.h"

#include <gtest/gtest.h>

#include "runs/RunSteps.h"
#include "tests/support/ImageFiles.h"
#include "upgrader/bootloader/ImageInfo.h"

namespace upgrader::testing {

outcome::Outcome OutcomeEndingWith(const std::string& lastLog,
                                   outcome::UnverifiedReason unverified) {
    using outcome::Kind;
    if (lastLog == "Write fail!" || lastLog == runs::kFinishNotDelivered) {
        return outcome::Of(Kind::WriteFail);
    }
    if (lastLog == "Verify flash data fail!") return outcome::Of(Kind::VerifyFail);
    if (lastLog == "connect fail") return outcome::Of(Kind::NoAnswer);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and the figure after the colon may vary. This branch alone looks at unverified; for other
    // last lines the reason is ignored.
    if (lastLog.rfind("Reflash duration:", 0) == 0) {
        return unverified == outcome::UnverifiedReason::None ? outcome::Of(Kind::Finished)
                                                             : outcome::Unverified(unverified);
    }
    if (lastLog.rfind("Resume point ", 0) == 0) return outcome::Of(Kind::ResumeNotTrusted);
    return outcome::Of(Kind::None);
}

std::vector<std::string> WarningsOf(outcome::UnverifiedReason unverified) {
    switch (unverified) {
        case outcome::UnverifiedReason::NoSum:
            return {runs::kNoSumWarning};
        case outcome::UnverifiedReason::ResumedPastCheck:
            return {runs::kResumedPastCheckWarning};
        case outcome::UnverifiedReason::None:
            break;
    }
    return {};
}

// Takes the lock for one entry at a time, so a caller must not already hold mutex_, which is not
// recursive. The list passed in must be one that mutex_ guards.
void RecordingOps::Record(std::vector<std::string>& into, std::string entry) {
    std::lock_guard lock(mutex_);
    into.push_back(std::move(entry));
}

// An error or warning is stored twice, under two separate locks. A reader on another thread can
// find the line in Log() before it is in Errors(), so compare the lists once the job has been
// joined.
void RecordingOps::LogLine(const std::string& text, outcome::Severity severity) {
    Record(log_, text);
    if (severity == outcome::Severity::Error) Record(errors_, text);
    if (severity == outcome::Severity::Warning) Record(warnings_, text);
}
void RecordingOps::MessageBox(const std::string& text, const std::string& caption) {
    Record(boxes_, caption + "|" + text);
}
bool RecordingOps::AskYesNo(const std::string& text, const std::string& caption) {
    Record(boxes_, caption + "|" + text + " (Yes/No)");
    return answerYes_.load();
}
void RecordingOps::EnableUpgradeButton(bool enable) {
    // Set before the call is recorded, so that a thread which has seen "button 0" in Calls() does
    // not still read the older state.
    buttonEnabled_ = enable;
    Record(calls_, "button " + std::to_string(enable ? 1 : 0));
}
void RecordingOps::StartTimer(int id, uint32_t periodMs) {
    Record(calls_, "start " + std::to_string(id) + " " + std::to_string(periodMs));
}
void RecordingOps::StopTimer(int id) {
    Record(calls_, "stop " + std::to_string(id));
}
void RecordingOps::SetProgressRange(int lower, int upper) {
    Record(calls_, "range " + std::to_string(lower) + " " + std::to_string(upper));
}
void RecordingOps::SetProgressPos(int pos) {
    Record(calls_, "pos " + std::to_string(pos));
}
void RecordingOps::SetTotalBlocksText(const std::string& text) {
    Record(calls_, "total " + text);
}
void RecordingOps::RefreshTexts() {
    Record(calls_, "refresh");
}
std::string RecordingOps::SelectedPort() {
    std::lock_guard lock(mutex_);
    return port_;
}
void RecordingOps::SetSelectedPort(std::string port) {
    std::lock_guard lock(mutex_);
    port_ = std::move(port);
}
std::vector<std::string> RecordingOps::Log() const {
    std::lock_guard lock(mutex_);
    return log_;
}
std::vector<std::string> RecordingOps::Warnings() const {
    std::lock_guard lock(mutex_);
    return warnings_;
}
std::vector<std::string> RecordingOps::Errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

std::vector<std::string> RecordingOps::Boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
}
std::vector<std::string> RecordingOps::Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

sim::MainUnit::Options OneBanner() {
    sim::MainUnit::Options options;
    options.bannerLines = 1;
    return options;
}

// Members are built in the order the header declares them, and each of these three takes the one
// before it. The unit shares the bootloader, so Held() reads the very object the device works
// with.
MainUnitRig::MainUnitRig(sim::MainUnit::Options unitOptions, sim::BootloaderOptions bootOptions)
    : bootloader(std::make_shared<sim::MainDspBootloader>(std::move(bootOptions))),
      unit(std::make_shared<sim::MainUnit>(std::move(unitOptions), bootloader)),
      sim(unit) {
    ops.SetSelectedPort(sim.SlavePath());
}

MainUnitRig::~MainUnitRig() {
    // The job goes first, because it may still be using the port and the device that are taken
    // down next.
    runner.Join();
    // No hook of the device runs once the line is down, so none can reach a port that
    // is going away.
    sim.Hangup();
    port.Close();
}

bool MainUnitRig::OpenAt9600() {
    return port.Open(sim.SlavePath(), 9600);
}

std::vector<std::string> MainUnitRig::Heard() const {
    std::vector<std::string> heard;
    for (const sim::HeardCommand& command : sim.Heard()) heard.push_back(command.bytes);
    return heard;
}

std::vector<std::string> MainUnitRig::Held() const {
    std::vector<std::string> held;
    for (const auto& [number, line] : bootloader->StoredLines()) {
        while (static_cast<int>(held.size()) + 1 < number) held.push_back("<missing>");
        held.push_back(line);
    }
    return held;
}

namespace {

// At 9600 and quiet: its one banner would come only after ten minutes.
sim::MainUnit::Options QuietBootloader() {
    sim::MainUnit::Options options = OneBanner();
    options.bannerPeriodMs = 600000;
    return options;
}

}  // namespace

ScriptedRig::ScriptedRig(std::vector<sim::Replies> replies)
    : script(std::make_shared<sim::ScriptedHandler>(std::move(replies))),
      unit(std::make_shared<sim::MainUnit>(QuietBootloader(), script)),
      sim(unit) {
    // ASSERT_TRUE returns from its function and so cannot stand in a constructor; a failed open is
    // reported, but the test body still runs.
    EXPECT_TRUE(port.Open(sim.SlavePath(), 9600));
}

sim::Replies ReplyLine(const std::string& text) {
    return {sim::Chunk{text + "\r", 0, false, nullptr}};
}

std::vector<std::string> DspImage(int lines, int verifyLine) {
    std::vector<std::string> image;
    for (int i = 1; i <= lines; ++i) {
        if (i == lines) {
            image.push_back(":00000001FF");
        } else if (i == 2) {
            image.push_back(testsupport::IntelRecord(0, 4, {0x00, 0x01}));
        } else if (i == verifyLine) {
            image.push_back(testsupport::IntelRecord(0x3FFE, 0, {0x5A, 0xA5}));
        } else {
            std::vector<uint8_t> data(16);
            for (std::size_t k = 0; k < data.size(); ++k) {
                data[k] = static_cast<uint8_t>(i * 11 + static_cast<int>(k) * 29);
            }
            image.push_back(
                testsupport::IntelRecord(static_cast<uint32_t>(i * 16) & 0x3FF0u, 0, data));
        }
    }
    return image;
}

std::vector<std::string> PathLog(const std::string& path) {
    return PathPieces(path);
}

}  // namespace upgrader::testing
