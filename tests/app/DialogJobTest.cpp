// Whole jobs started from the dialog against a simulated inverter with its DSP bootloader
// behind a pseudo-terminal: what the technician sees of a good run, of failed runs, and
// "Exit" in the middle of one. Runs on the sped-up clock.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "sim/DemoImage.h"
#include "kestrune/app/KestruneDlg.h"
#include "platform/Clock.h"
#include "platform/SerialDevice.h"
#include "platform/System.h"
#include "tests/app/AppTestSupport.h"

namespace kestrune {
namespace {

using apptest::LogLines;
using apptest::Text;
using apptest::WaitFor;

constexpr uint32_t kDataLines = 40;

// The path as the log shows it: pieces of 50 characters, read top to bottom.
std::vector<std::string> PathPieces(const std::string& path) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < path.size() && at < 150; at += 50) {
        pieces.push_back(path.substr(at, 50));
    }
    return pieces;
}

// Holds the simulated device at one line until the test lets it go.
class Gate {
  public:
    void Close(const std::string& linePrefix) {
        std::lock_guard lock(mutex_);
        prefix_ = linePrefix;
    }
    void Pass(const std::string& line) {
        std::unique_lock lock(mutex_);
        if (prefix_.empty() || line.rfind(prefix_, 0) != 0) {
            return;
        }
        reached_ = true;
        cv_.notify_all();
        cv_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
    }
    bool Reached() {
        std::lock_guard lock(mutex_);
        return reached_;
    }
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    void Reset() {
        std::lock_guard lock(mutex_);
        prefix_.clear();
        reached_ = false;
        open_ = false;
    }

  private:
    std::string prefix_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool reached_ = false;
    bool open_ = false;
};

class DialogJobTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::ResetShutdown(); }
    void TearDown() override {
        gate.Open();
        platform::ResetShutdown();
    }

    // An inverter whose DSP bootloader has the given options, behind COM1; dsp.hex of
    // kDataLines data lines beside the program; the dialog, its boxes answered.
    void Start(sim::BootloaderOptions options = {}) {
        options.onLine = [this](const std::string& line) { gate.Pass(line); };
        bootloader = std::make_shared<sim::DspBootloader>(std::move(options));
        port = std::make_unique<apptest::SimulatedPort>(bootloader);
        imageText = sim::demo::DspImageText(kDataLines);
        folder.Write("dsp.hex", imageText);
        dialog = std::make_unique<MainDialog>();
        dialog->SetMessageBoxHandler([this](const MessageBoxRequest& request) {
            boxes.push_back(request.text);
            return true;
        });
    }

    bool WaitForJobEnd() {
        return WaitFor([this] { return !dialog->JobRunning(); });
    }

    apptest::ProgramFolder folder;
    Gate gate;
    std::shared_ptr<sim::DspBootloader> bootloader;
    std::unique_ptr<apptest::SimulatedPort> port;
    std::string imageText;
    std::unique_ptr<MainDialog> dialog;
    std::vector<std::string> boxes;
};

TEST_F(DialogJobTest, AGoodDspRunAsTheTechnicianSeesIt) {
    Start();
    apptest::EnabledRecorder dsp(dialog->Button(1));
    apptest::EnabledRecorder mcu(dialog->Button(3));
    apptest::EnabledRecorder exit(dialog->Button(2));
    const unsigned soundsBefore = platform::SoundRequests();

    dialog->Button(1)->click();
    ASSERT_TRUE(dialog->JobRunning());
    ASSERT_TRUE(WaitForJobEnd());

    const std::vector<std::string> image = apptest::Lines(imageText);
    const std::string total = std::to_string(image.size());
    const std::vector<std::string> log = LogLines(*dialog);
    std::vector<std::string> expected = {
        "Com was closed",          "Reflash  case time:#ms",
        "Verify flash data ok!",   "Verify flash data...............",
        "Program flash..........", "Erase case time:#ms",
        "Ereased flash ok!",       "Ereasing flash.............",
        "Total blocks:" + total,
    };
    for (const std::string& piece : PathPieces(folder.Path() + "/dsp.hex")) {
        expected.push_back(piece);
    }
    expected.push_back("Connecting..........");
    expected.push_back("COM1 was opened!");
    ASSERT_EQ(log.size(), expected.size()) << ::testing::PrintToString(log);
    for (std::size_t i = 0; i < log.size(); ++i) {
        const std::size_t hash = expected[i].find('#');
        if (hash == std::string::npos) {
            EXPECT_EQ(log[i], expected[i]);
        } else {
            const std::regex pattern(expected[i].substr(0, hash) + "[0-9]+" +
                                     expected[i].substr(hash + 1));
            EXPECT_TRUE(std::regex_match(log[i], pattern)) << log[i];
        }
    }

    // The progress panel as the run left it.
    EXPECT_EQ(Text(dialog->Control(1017)), total);
    EXPECT_EQ(Text(dialog->Control(1018)), total);
    EXPECT_EQ(Text(dialog->Control(1016)), "100%");
    EXPECT_TRUE(std::regex_match(Text(dialog->Control(1019)), std::regex("[0-9]{2}:[0-9]{2}")));
    EXPECT_TRUE(std::regex_match(Text(dialog->Control(1021)), std::regex("[0-9]+ Blocks/Sec")));
    EXPECT_TRUE(std::regex_match(Text(dialog->Control(1020)), std::regex("[0-9]{2}:[0-9]{2}")));
    EXPECT_EQ(dialog->ProgressBar()->maximum(), static_cast<int>(image.size()));
    EXPECT_EQ(dialog->ProgressBar()->value(), static_cast<int>(image.size()));

    // Greyed for the job, back afterwards; "Exit" untouched.
    EXPECT_EQ(dsp.Changes(), (std::vector<bool>{false, true}));
    EXPECT_EQ(mcu.Changes(), (std::vector<bool>{false, true}));
    EXPECT_TRUE(exit.Changes().empty());

    // The end was sounded once, and the timers are quiet.
    EXPECT_EQ(platform::SoundRequests() - soundsBefore, 1u);
    EXPECT_EQ(dialog->Job().progressPhase.load(), ProgressPhase::Idle);
    EXPECT_FALSE(dialog->TimerActive(EraseTimer));
    EXPECT_FALSE(dialog->TimerActive(ProgramTimer));
    EXPECT_TRUE(boxes.empty());

    // The device holds the image, line for line; the baud switch came first, at 2400.
    const auto stored = bootloader->StoredLines();
    ASSERT_EQ(stored.size(), image.size());
    for (std::size_t i = 0; i < image.size(); ++i) {
        EXPECT_EQ(stored.at(static_cast<int>(i + 1)), image[i]);
    }
    const auto heard = port->simulator.Heard();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0].bytes, "^S008BAUD192\r");
    EXPECT_EQ(heard[0].baud, 2400u);
    EXPECT_FALSE(dialog->Link().serialPort.IsOpen());
}

TEST_F(DialogJobTest, TheEraseFigureCountsWhileTheDeviceErases) {
    Start();
    // The device acknowledges ":efh" at once and erases until it answers ":st".
    gate.Close(":st");
    dialog->OnCommand(1);
    ASSERT_TRUE(WaitFor([&] { return gate.Reached(); }));
    std::vector<int> seen;
    ASSERT_TRUE(WaitFor([&] {
        const int value = std::stoi(Text(dialog->Control(1016)));
        if (seen.empty() || seen.back() != value) {
            seen.push_back(value);
        }
        return value >= 20;
    }));
    EXPECT_EQ(LogLines(*dialog)[0], "Ereasing flash.............");
    EXPECT_EQ(dialog->ProgressBar()->maximum(), 100);
    EXPECT_EQ(dialog->ProgressBar()->value(), dialog->Job().erasePercent.load());
    ASSERT_GE(seen.size(), 3u) << ::testing::PrintToString(seen);
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GT(seen[i], seen[i - 1]);
    }
    gate.Open();
    ASSERT_TRUE(WaitForJobEnd());
    EXPECT_EQ(Text(dialog->Control(1016)), "100%");
    EXPECT_FALSE(dialog->TimerActive(EraseTimer));
}

TEST_F(DialogJobTest, TheEraseFigureStopsAtAHundred) {
    Start();
    gate.Close(":st");
    dialog->OnCommand(1);
    ASSERT_TRUE(WaitFor([&] { return gate.Reached() && dialog->Job().erasePercent == 100; }));
    // Further ticks hold it there, however long the device takes.
    const uint32_t at100 = platform::TickMs();
    ASSERT_TRUE(WaitFor([&] { return platform::TickMs() - at100 >= 500; }));
    EXPECT_EQ(Text(dialog->Control(1016)), "100%");
    EXPECT_TRUE(dialog->TimerActive(EraseTimer));
    gate.Open();
    ASSERT_TRUE(WaitForJobEnd());
}

struct FailureCase {
    const char* what;
    sim::BootloaderOptions options;
    const char* failureLine;
};

void PrintTo(const FailureCase& param, std::ostream* out) {
    *out << param.what;
}

class DialogJobFailure : public DialogJobTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DialogJobFailure, EndsWithoutTheSound) {
    Start(GetParam().options);
    const unsigned soundsBefore = platform::SoundRequests();
    dialog->OnCommand(1);
    ASSERT_TRUE(WaitForJobEnd());
    // A failed run leaves the programming timer on; its next tick takes the phase back.
    ASSERT_TRUE(WaitFor([&] { return dialog->Job().progressPhase == ProgressPhase::Idle; }));

    const std::vector<std::string> log = LogLines(*dialog);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "Com was closed");
    EXPECT_EQ(log[1], GetParam().failureLine);
    EXPECT_EQ(platform::SoundRequests(), soundsBefore);
    EXPECT_TRUE(dialog->Button(1)->isEnabled());
    EXPECT_TRUE(dialog->Button(3)->isEnabled());
}

sim::BootloaderOptions WrongSum() {
    sim::BootloaderOptions options;
    options.wrongSum = true;
    return options;
}

sim::BootloaderOptions NoAckForLine(int line) {
    sim::BootloaderOptions options;
    options.dropAckLine = line;
    return options;
}

sim::BootloaderOptions ClaimsResumePoint(int line) {
    sim::BootloaderOptions options;
    options.claimedResumeLine = line;
    return options;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DialogJobFailure,
    ::testing::Values(FailureCase{"WrongDeviceChecksum", WrongSum(), "Verify flash data fail!"},
                      FailureCase{"LineNeverAcknowledged", NoAckForLine(10), "Write fail!"},
                      // Nothing sent and the end sound would tell of an updated device.
                      FailureCase{"ResumePointPastTheImage", ClaimsResumePoint(9999),
                                  "Resume point 9999 is past the image's 43 lines: not trusted"}),
    [](const ::testing::TestParamInfo<FailureCase>& param) {
        return std::string(param.param.what);
    });

TEST_F(DialogJobTest, ASilentTargetEndsInConnectFail) {
    sim::BootloaderOptions options;
    options.silent = true;
    Start(options);
    const unsigned soundsBefore = platform::SoundRequests();
    dialog->OnCommand(1);
    ASSERT_TRUE(WaitForJobEnd());
    const std::vector<std::string> log = LogLines(*dialog);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "Com was closed");
    EXPECT_EQ(log[1], "connect fail");
    EXPECT_EQ(platform::SoundRequests(), soundsBefore);
}

// ---- Exit while a job runs -----------------------------------------------------------

TEST_F(DialogJobTest, ExitDuringTheEraseEndsAtOnce) {
    sim::BootloaderOptions options;
    options.eraseMs = 600000;  // far beyond every time-out of the job
    Start(options);
    dialog->show();
    dialog->OnCommand(1);
    ASSERT_TRUE(WaitFor([&] { return bootloader->CountCommands(":efh") >= 1; }));
    const auto before = LogLines(*dialog);

    dialog->Button(2)->click();

    EXPECT_TRUE(dialog->isHidden());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(dialog->JobRunning());
    EXPECT_FALSE(dialog->Link().serialPort.IsOpen());
    EXPECT_FALSE(dialog->TimerActive(EraseTimer));
    // Closing the port on the way out is not logged, nor is anything the job did after.
    QCoreApplication::processEvents();
    EXPECT_EQ(LogLines(*dialog), before);
    dialog.reset();  // the job is gone; nothing of it touches the dialog any more
}

// Nothing goes out once Exit has begun: a job woken in the middle of an exchange sends no
// second attempt (no extra ":efh" or "SD_" line) before the port is closed.
TEST_F(DialogJobTest, ExitSendsNothingMore) {
    struct Case {
        const char* what;
        const char* holdAt;  // the device holds the run at this command ...
        uint32_t eraseMs;    // ... or takes this long to erase
        const char* last;    // the last command heard
    };
    const Case cases[] = {
        {"during the erase", "", 600000, ":efh\r"},
        {"while the device holds a line back", "SD_0020", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::BootloaderOptions options;
        options.eraseMs = c.eraseMs;
        Start(options);
        if (*c.holdAt != '\0') gate.Close(c.holdAt);
        dialog->OnCommand(1);
        ASSERT_TRUE(WaitFor([&] {
            return *c.holdAt != '\0' ? gate.Reached() : bootloader->CountCommands(":efh") >= 1;
        }));
        const std::size_t heardBefore = port->simulator.Heard().size();

        dialog->OnCommand(2);
        EXPECT_FALSE(dialog->JobRunning());
        EXPECT_TRUE(dialog->Closing());
        EXPECT_FALSE(dialog->Link().serialPort.IsOpen());
        gate.Open();

        // A fence: once the device has heard it, it has heard everything sent before.
        platform::SerialDevice fence;
        ASSERT_EQ(fence.Open(port->simulator.SlavePath()), 0) << fence.LastError();
        ASSERT_EQ(fence.Write("FENCE\r", 6), 0);
        std::vector<std::string> after;  // heard from the Exit on, up to the fence
        for (std::size_t n = heardBefore + 1;; ++n) {
            ASSERT_TRUE(port->simulator.WaitHeard(n, 60000));
            const std::string bytes = port->simulator.Heard()[n - 1].bytes;
            if (bytes == "FENCE\r") break;
            after.push_back(bytes);
        }
        fence.Close();
        // The held line is heard once the device lets it go: once, not twice.
        if (*c.holdAt != '\0') {
            ASSERT_EQ(after.size(), 1u) << after.back();
            EXPECT_EQ(after[0].rfind(c.holdAt, 0), 0u) << after[0];
        } else {
            EXPECT_EQ(after, std::vector<std::string>{}) << "sent after Exit";
            EXPECT_EQ(port->simulator.Heard()[heardBefore - 1].bytes, c.last);
        }
        dialog.reset();
        port.reset();
        bootloader.reset();
        platform::ResetShutdown();
        gate.Reset();
    }
}

TEST_F(DialogJobTest, ExitWhileTheJobWaitsForTheUiThread) {
    Start();
    dialog->OnCommand(1);
    ASSERT_TRUE(WaitFor([&] { return dialog->Job().writtenBlocks.load() >= 5; }));
    // The UI thread stops handling events: the job's next call on the dialog waits for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (dialog->PendingUiCalls() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_EQ(dialog->PendingUiCalls(), 1u);
    const auto before = LogLines(*dialog);

    dialog->OnCommand(2);  // must neither wait for the job's call nor run it afterwards

    EXPECT_FALSE(dialog->JobRunning());
    QCoreApplication::processEvents();
    EXPECT_EQ(LogLines(*dialog), before);
    dialog.reset();
}

TEST_F(DialogJobTest, DestroyingTheDialogDuringARunStopsTheJobFirst) {
    Start();
    dialog->OnCommand(1);
    ASSERT_TRUE(WaitFor([&] { return dialog->Job().writtenBlocks.load() >= 5; }));
    dialog.reset();
    EXPECT_TRUE(platform::ShutdownRequested());
}

TEST_F(DialogJobTest, ASecondRunOnADeviceThatHoldsTheImageSendsNothingAgain) {
    Start();
    dialog->OnCommand(1);
    ASSERT_TRUE(WaitForJobEnd());
    const int firstRunLines = dialog->LogList()->count();
    const std::size_t dataCommands = bootloader->CountCommands("SD_");
    const unsigned soundsBefore = platform::SoundRequests();

    dialog->OnCommand(1);
    ASSERT_TRUE(WaitForJobEnd());

    // The log is never cleared; the second run adds its lines on top. The device reports
    // every line as written, so nothing is erased or sent, and the run still ends well.
    const std::vector<std::string> log = LogLines(*dialog);
    ASSERT_GT(dialog->LogList()->count(), firstRunLines);
    const std::vector<std::string> second(log.begin(), log.end() - firstRunLines);
    EXPECT_EQ(second.front(), "Com was closed");
    EXPECT_EQ(std::count(second.begin(), second.end(), "Ereasing flash............."), 0);
    EXPECT_EQ(std::count(second.begin(), second.end(), "Program flash.........."), 1);
    EXPECT_EQ(bootloader->CountCommands("SD_"), dataCommands);
    EXPECT_EQ(platform::SoundRequests() - soundsBefore, 1u);
    EXPECT_EQ(Text(dialog->Control(1016)), "0%");  // no line of this run was written
}

}  // namespace
}  // namespace kestrune
