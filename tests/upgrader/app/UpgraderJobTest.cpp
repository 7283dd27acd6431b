// Whole jobs started from the upgrader's dialog against a simulated main unit behind a
// pseudo-terminal: what the technician sees of a good run and of a failed one, Exit in the
// middle of a run, and the keys and commands that must not disturb a running job. Runs on
// the sped-up clock.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/System.h"
#include "sim/Bootloaders.h"
#include "sim/ImageReport.h"
#include "sim/MainUnit.h"
#include "sim/Simulator.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/support/ImageFiles.h"
#include "tests/upgrader/UpgraderTestKit.h"
#include "upgrader/app/UpgraderDlg.h"

namespace upgrader {
namespace {

using dialogs::test::EnabledRecorder;
using dialogs::test::ListLines;
using dialogs::test::MapPorts;
using dialogs::test::WaitFor;

constexpr int kImageLines = 40;

const char* const kConfirm = "You will update firmware, are you sure?";
const char* const kSuccess = "Update success";
const char* const kFailed = "Update failed, please retry";

// Answers every message box and keeps what was asked, in order.
struct BoxScript {
    std::vector<MessageBoxRequest> asked;
    bool answer = true;
    void Attach(UpgraderDialog& dialog) {
        dialog.SetMessageBoxHandler([this](const MessageBoxRequest& request) {
            asked.push_back(request);
            return answer;
        });
    }
    std::size_t Count(const std::string& text) const {
        return static_cast<std::size_t>(std::count_if(
            asked.begin(), asked.end(), [&](const auto& r) { return r.text == text; }));
    }
};

// A main unit with its numbered DSP bootloader behind COM1, dsp.hex in the program's
// folder, and the dialog.
class UpgraderJobTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::ResetShutdown();
        image = testing::DspImage(kImageLines, 30);
        folder.Write("dsp.hex", image);
    }
    void TearDown() override {
        dialog.reset();
        simulator.reset();
        platform::ResetShutdown();
    }

    void Start(sim::BootloaderOptions bootOptions = {}, sim::MainUnit::Options unitOptions = {}) {
        bootloader = std::make_shared<sim::MainDspBootloader>(std::move(bootOptions));
        unit = std::make_shared<sim::MainUnit>(unitOptions, bootloader);
        simulator = std::make_unique<sim::Simulator>(unit);
        ASSERT_TRUE(simulator->Ok());
        MapPorts({{1, simulator->SlavePath()}});
        dialog = std::make_unique<UpgraderDialog>();
        boxes.Attach(*dialog);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        ASSERT_EQ(dialog->PortList()->currentText().toStdString(), "COM1");
    }

    // The job has ended and the dialog has shown all it told.
    bool RunEnded() {
        return WaitFor([this] {
            return !dialog->JobRunning() && dialog->Button(ctl::UpgradeMainUnit)->isEnabled();
        });
    }
    std::string DeviceVerdict() const {
        return sim::CompareWithImage(bootloader->StoredLines(), image);
    }

    testsupport::ImageFolder folder{"vexa-upgrader"};
    std::vector<std::string> image;
    std::shared_ptr<sim::MainDspBootloader> bootloader;
    std::shared_ptr<sim::MainUnit> unit;
    std::unique_ptr<sim::Simulator> simulator;
    std::unique_ptr<UpgraderDialog> dialog;
    BoxScript boxes;
};

TEST_F(UpgraderJobTest, TheUpgradeButtonProgramsTheMainUnitAndSaysSoOnce) {
    Start();
    EnabledRecorder upgrade(dialog->Button(ctl::UpgradeMainUnit));
    const unsigned soundsBefore = platform::SoundRequests();
    dialog->Button(ctl::UpgradeMainUnit)->click();
    ASSERT_TRUE(WaitFor([this] { return boxes.Count(kSuccess) > 0; }));
    ASSERT_TRUE(RunEnded());

    ASSERT_GE(boxes.asked.size(), 2u);
    EXPECT_EQ(boxes.asked[0].text, kConfirm);
    EXPECT_EQ(boxes.asked[0].caption, "Update");
    EXPECT_TRUE(boxes.asked[0].yesNo);
    EXPECT_EQ(boxes.Count(kSuccess), 1u);
    EXPECT_EQ(boxes.asked.size(), 2u);
    EXPECT_EQ(platform::SoundRequests() - soundsBefore, 1u);
    EXPECT_EQ(DeviceVerdict(), sim::kHoldsImage);

    // What the technician reads, newest on top.
    const std::vector<std::string> log = ListLines(dialog->LogList());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().rfind("Reflash duration:  ", 0), 0u) << log.front();
    EXPECT_NE(std::find(log.begin(), log.end(), "COM1 was opened!"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "Verify flash data ok!"), log.end());
    EXPECT_EQ(dialog->ProgressBar()->value(), kImageLines);
    EXPECT_EQ(dialogs::test::Text(dialog->Control(ctl::WrittenBlocks)),
              std::to_string(kImageLines));
    EXPECT_EQ(dialogs::test::Text(dialog->Control(ctl::Percent)), "100%");
    EXPECT_EQ(dialog->State().progressPhase.load(), ProgressPhase::Idle);

    // Disabled for the run, and back.
    EXPECT_EQ(upgrade.Changes(), (std::vector<bool>{false, true}));
    EXPECT_FALSE(dialog->Port().IsOpen());
    EXPECT_FALSE(dialog->isHidden());
}

struct FailedRun {
    const char* what;
    sim::BootloaderOptions device;
    std::string logLine;  // the line that says why
};

class UpgraderJobFailure : public UpgraderJobTest,
                           public ::testing::WithParamInterface<FailedRun> {};

void PrintTo(const FailedRun& run, std::ostream* out) {
    *out << run.what;
}

TEST_P(UpgraderJobFailure, SaysSoOnceAndPlaysNothing) {
    Start(GetParam().device);
    const unsigned soundsBefore = platform::SoundRequests();
    dialog->OnCommand(ctl::UpgradeMainUnit);
    ASSERT_TRUE(WaitFor([this] { return boxes.Count(kFailed) > 0; }));
    ASSERT_TRUE(RunEnded());
    // The programming timer goes on ticking after a failure: nothing more is shown.
    for (int tick = 0; tick < 3; ++tick) {
        dialog->OnTimer(ProgramTimer);
    }
    EXPECT_EQ(boxes.Count(kFailed), 1u);
    EXPECT_EQ(boxes.Count(kSuccess), 0u);
    EXPECT_EQ(platform::SoundRequests(), soundsBefore);
    const std::vector<std::string> log = ListLines(dialog->LogList());
    EXPECT_NE(std::find(log.begin(), log.end(), GetParam().logLine), log.end());
    EXPECT_TRUE(dialog->Button(ctl::UpgradeMainUnit)->isEnabled());
    EXPECT_FALSE(dialog->Port().IsOpen());
}

sim::BootloaderOptions Device(void (*set)(sim::BootloaderOptions&)) {
    sim::BootloaderOptions options;
    set(options);
    return options;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, UpgraderJobFailure,
    ::testing::Values(
        FailedRun{"WrongSum", Device([](sim::BootloaderOptions& o) { o.wrongSum = true; }),
                  "Verify flash data fail!"},
        // Nothing sent: "Update success" would tell of a unit never updated.
        FailedRun{"ResumePointPastTheImage",
                  Device([](sim::BootloaderOptions& o) { o.claimedResumeLine = 9999; }),
                  "Resume point 9999 is past the image's 40 lines: not trusted"}),
    [](const ::testing::TestParamInfo<FailedRun>& param) {
        return std::string(param.param.what);
    });

TEST_F(UpgraderJobTest, NoAnswerYesNoJob) {
    Start();
    boxes.answer = false;
    dialog->OnCommand(ctl::UpgradeMainUnit);
    ASSERT_TRUE(WaitFor([this] { return !boxes.asked.empty(); }));
    ASSERT_TRUE(RunEnded());
    EXPECT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(dialog->LogList()->count(), 0);
    EXPECT_TRUE(simulator->Heard().empty());
    EXPECT_FALSE(dialog->Port().IsOpen());
}

// While a job runs: every way of sending a command, Enter wherever the focus is, and
// Escape leave it alone; it ends as it would have.
TEST_F(UpgraderJobTest, NothingButExitAndTheCloseBoxDisturbsARunningJob) {
    std::atomic<bool> midway{false};
    sim::BootloaderOptions options;
    options.replyDelayMs = 20;
    options.onLine = [&midway](const std::string& line) {
        if (line.rfind("SD_0010", 0) == 0) {
            midway = true;
        }
    };
    Start(options);
    dialog->OnCommand(ctl::UpgradeMainUnit);
    ASSERT_TRUE(WaitFor([&] { return midway.load(); }));
    ASSERT_TRUE(dialog->JobRunning());

    dialog->OnCommand(ctl::UpgradeMainUnit);
    dialog->OnCommand(ctl::UpdateMcu);
    QTest::keyClick(dialog.get(), Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    for (int id : {ctl::Exit, ctl::LogList, ctl::Speed, ctl::PortList}) {
        dialog->Control(id)->setFocus();
        QTest::keyClick(dialog->Control(id), Qt::Key_Return);
        QTest::keyClick(dialog->Control(id), Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyClick(dialog->Control(id), Qt::Key_Escape);
    }
    EXPECT_FALSE(dialog->isHidden());
    EXPECT_FALSE(dialog->Closing());

    ASSERT_TRUE(WaitFor([this] { return boxes.Count(kSuccess) > 0; }));
    ASSERT_TRUE(RunEnded());
    EXPECT_EQ(boxes.Count(kConfirm), 1u);
    EXPECT_EQ(boxes.asked.size(), 2u);
    EXPECT_EQ(DeviceVerdict(), sim::kHoldsImage);
    EXPECT_FALSE(dialog->isHidden());
    // Each command sent during the run said why nothing happened.
    const std::vector<std::string> log = ListLines(dialog->LogList());
    EXPECT_EQ(std::count(log.begin(), log.end(), "An update is running: wait for it to end"), 3);
}

struct ExitCase {
    const char* what;
    bool closeBox;  // else the Exit button
    bool whileConnecting;
};

// Exit and the close box stop the job where it is: its waits end, the port is closed,
// nothing more goes out and no message box follows.
TEST_F(UpgraderJobTest, ExitDuringAJobStopsItAndClosesThePort) {
    const std::vector<ExitCase> cases = {
        {"Exit while programming", false, false},
        {"close box while programming", true, false},
        {"Exit while connecting to the unit", false, true},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ResetShutdown();
        std::atomic<bool> reached{false};
        sim::BootloaderOptions options;
        sim::MainUnit::Options unitOptions;
        if (c.whileConnecting) {
            // Neither banner nor an answer to the baud request: the handler keeps asking.
            unitOptions.banner = false;
            unitOptions.answerBaudRequest = false;
        } else {
            options.silentAfterLine = 12;  // the job waits out its reply time-out
            options.onLine = [&reached](const std::string& line) {
                if (line.rfind("SD_0013", 0) == 0) {
                    reached = true;
                }
            };
        }
        boxes.asked.clear();
        Start(options, unitOptions);
        dialog->OnCommand(ctl::UpgradeMainUnit);
        if (c.whileConnecting) {
            ASSERT_TRUE(WaitFor([&] { return simulator->Heard().size() >= 1; }));
        } else {
            ASSERT_TRUE(WaitFor([&] { return reached.load(); }));
        }
        ASSERT_TRUE(dialog->JobRunning());
        if (c.closeBox) {
            dialog->close();
        } else {
            dialog->Button(ctl::Exit)->click();
        }
        EXPECT_TRUE(dialog->isHidden());
        EXPECT_TRUE(dialog->Closing());
        EXPECT_FALSE(dialog->JobRunning());
        EXPECT_FALSE(dialog->Port().IsOpen());
        EXPECT_EQ(boxes.Count(kSuccess) + boxes.Count(kFailed), 0u);
        dialog.reset();
        simulator.reset();
    }
}

}  // namespace
}  // namespace upgrader
