// Command 1025 from the upgrader's dialog, by its shortcut and its menu entry, against a
// simulated main unit with either MCU bootloader: each protocol with its own image, the
// device ending with exactly the image; detection failures; the legacy protocol's faults
// as the technician sees them; Exit in the middle. Runs on the sped-up clock, so that a
// silent device's minute of probing passes in about a second.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ShutdownRequest.h"
#include "platform/Sound.h"
#include "sim/MainUnit.h"
#include "sim/MainUnitMcu.h"
#include "sim/Simulator.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/support/ImageFiles.h"
#include "tests/upgrader/UpgraderTestKit.h"
#include "tests/upgrader/mcu/McuTestKit.h"
#include "upgrader/app/UpgraderDlg.h"

namespace upgrader {
namespace {

using dialogs::test::ListLines;
using dialogs::test::MapPorts;
using dialogs::test::WaitFor;
using sim::LegacyMcuBootloader;
using sim::McuBootloaderOptions;
using sim::NumberedMcuBootloader;

const char* const kConfirmMcu = "You will update mcu ,are you sure?";
const char* const kSuccess = "Update success";
const char* const kFailed = "Update failed, please retry";
const char* const kDetectFail = "Version detect fail";
const char* const kReflashFault = "Reflash fault!";

template <typename Set>
McuBootloaderOptions With(Set set) {
    McuBootloaderOptions options;
    set(options);
    return options;
}

// A legacy device that answers the numbered probe at once with a line of its own, so that
// detection need not wait the probe out (the plain legacy row has the silent kind).
template <typename Set>
std::shared_ptr<LegacyMcuBootloader> QuickLegacy(Set set) {
    McuBootloaderOptions options = With(set);
    options.otherIdentifyReply = "?";
    return std::make_shared<LegacyMcuBootloader>(std::move(options));
}

class UpgraderMcuTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::ResetShutdown(); }
    void TearDown() override {
        dialog.reset();
        simulator.reset();
        platform::ResetShutdown();
    }

    void Start(std::shared_ptr<sim::McuBootloaderBase> mcu) {
        device = std::move(mcu);
        // One banner, heard by the connect: a unit that repeated it until spoken to could
        // put a second one (every 10 ms of real time on this clock) before the reply to
        // the first probe whenever the job thread is late, and the probe count would vary.
        unit = std::make_shared<sim::MainUnit>(testing::OneBanner(), nullptr, device);
        simulator = std::make_unique<sim::Simulator>(unit);
        ASSERT_TRUE(simulator->Ok());
        MapPorts({{1, simulator->SlavePath()}});
        dialog = std::make_unique<UpgraderDialog>();
        dialog->SetMessageBoxHandler([this](const MessageBoxRequest& request) {
            boxes.push_back(request.caption + "|" + request.text);
            return true;
        });
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    }
    void SendShortcut() {
        QTest::keyClick(dialog.get(), Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    }
    // The command and its job have ended and the dialog has shown all they told.
    bool Ended() {
        return WaitFor([this] {
            return !dialog->JobRunning() && dialog->Button(ctl::UpgradeMainUnit)->isEnabled();
        });
    }
    std::size_t Boxes(const std::string& text) const {
        return static_cast<std::size_t>(
            std::count_if(boxes.begin(), boxes.end(), [&](const std::string& box) {
                return box.size() >= text.size() &&
                       box.compare(box.size() - text.size(), text.size(), text) == 0;
            }));
    }
    std::size_t Heard(const std::string& bytes) const {
        std::size_t count = 0;
        for (const auto& heard : simulator->Heard()) {
            count += heard.bytes == bytes;
        }
        return count;
    }

    testsupport::ImageFolder folder{"vexa-upgrader"};
    std::shared_ptr<sim::McuBootloaderBase> device;
    std::shared_ptr<sim::MainUnit> unit;
    std::unique_ptr<sim::Simulator> simulator;
    std::unique_ptr<UpgraderDialog> dialog;
    std::vector<std::string> boxes;  // "caption|text", in order
};

struct McuRun {
    const char* what;
    std::function<std::shared_ptr<sim::McuBootloaderBase>()> device;
    const char* image;  // the file the protocol takes; the other one holds a decoy
    const char* decoy;
    bool holdsImage;
    std::vector<const char*> endBoxes;  // after the question, by their text
    unsigned sounds;
};

TEST_F(UpgraderMcuTest, EachProtocolProgramsItsOwnImageFromTheShortcut) {
    const std::vector<McuRun> runs = {
        {"numbered", [] { return std::make_shared<NumberedMcuBootloader>(); }, "mcu_new.mot",
         "mcu_old.mot", true, {kSuccess}, 1},
        {"legacy", [] { return std::make_shared<LegacyMcuBootloader>(); }, "mcu_old.mot",
         "mcu_new.mot", true, {kSuccess}, 1},
        {"legacy, each acceptance split across polls",
         [] {
             return QuickLegacy([](auto& o) {
                 o.splitBytes = 1;
                 o.splitGapMs = 25;
             });
         },
         "mcu_old.mot", "mcu_new.mot", true, {kSuccess}, 1},
        {"legacy, \"SV\" never echoed: a success all the same",
         [] { return QuickLegacy([](auto& o) { o.echoSv = false; }); },
         "mcu_old.mot", "mcu_new.mot", true, {kSuccess}, 1},
        {"legacy, a rejected record ends the job at once",
         [] {
             return QuickLegacy([](auto& o) { o.rejectBlock = 3; });
         },
         "mcu_old.mot", "mcu_new.mot", false, {kReflashFault, kFailed}, 0},
    };
    for (const McuRun& run : runs) {
        SCOPED_TRACE(run.what);
        boxes.clear();
        const testing::McuImage image = testing::MakeMcuImage(8, 5);
        folder.Write(run.image, image.lines);
        folder.Write(run.decoy, testing::MakeMcuImage(3).lines);
        Start(run.device());
        const unsigned soundsBefore = platform::SoundRequests();
        SendShortcut();
        ASSERT_TRUE(WaitFor([&] { return Boxes(kSuccess) + Boxes(kFailed) > 0; }));
        ASSERT_TRUE(Ended());

        std::vector<std::string> expected = {std::string("Update MCU|") + kConfirmMcu};
        for (const char* text : run.endBoxes) {
            expected.push_back(UpgraderDialog::ProgramName() + "|" + text);
        }
        EXPECT_EQ(boxes, expected);
        EXPECT_EQ(device->HoldsExactly(image.blocks), run.holdsImage);
        EXPECT_EQ(platform::SoundRequests() - soundsBefore, run.sounds);
        EXPECT_FALSE(dialog->Port().IsOpen());
        EXPECT_EQ(dialog->State().jobKind.load(), JobKind::UpdateMcu);
        const std::vector<std::string> log = ListLines(dialog->LogList());
        EXPECT_NE(std::find(log.begin(), log.end(),
                            "*****************Update MCU************************"),
                  log.end());
        TearDown();
        SetUp();
    }
}

struct DetectCase {
    const char* what;
    std::function<std::shared_ptr<sim::McuBootloaderBase>()> device;
    std::size_t upperProbes;  // "MCU001" heard
    std::size_t lowerProbes;  // "mcu001" heard, at least
};

// Neither protocol answers as it should: the technician is told, the port is closed and
// nothing is erased.
TEST_F(UpgraderMcuTest, DetectionFailureSaysSoAndClosesThePort) {
    const std::vector<DetectCase> cases = {
        {"a silent device", [] {
             return std::make_shared<NumberedMcuBootloader>(With([](auto& o) { o.silent = true; }));
         }, 4, 50},
        {"a numbered device that stops answering \"ST\" in the second pass",
         [] {
             return std::make_shared<NumberedMcuBootloader>(With([](auto& o) {
                 o.identifyAnswers = 1;
                 o.otherIdentifyReply = "??";
             }));
         },
         5, 50},
    };
    for (const DetectCase& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        folder.Write("mcu_new.mot", testing::MakeMcuImage(3).lines);
        folder.Write("mcu_old.mot", testing::MakeMcuImage(3).lines);
        Start(c.device());
        {
            std::unique_ptr<QMenu> menu(dialog->CreateContextMenu(dialog.get()));
            menu->actions()[1]->trigger();
        }
        ASSERT_TRUE(WaitFor([&] { return Boxes(kDetectFail) > 0; }));
        ASSERT_TRUE(Ended());
        EXPECT_EQ(boxes, (std::vector<std::string>{std::string("Update MCU|") + kConfirmMcu,
                                                   std::string("Update MCU|") + kDetectFail}));
        EXPECT_FALSE(dialog->Port().IsOpen());
        EXPECT_EQ(device->Erases(), 0);
        EXPECT_EQ(Heard("MCU001\r"), c.upperProbes);
        EXPECT_GE(Heard("mcu001\r"), 1u);
        EXPECT_LE(Heard("mcu001\r"), c.lowerProbes);
        TearDown();
        SetUp();
    }
}

// A legacy device that stops answering at "sp" keeps the job polling: Exit ends it there.
TEST_F(UpgraderMcuTest, ExitStopsALegacyJobThatPollsASilentStep) {
    std::atomic<bool> reached{false};
    folder.Write("mcu_old.mot", testing::MakeMcuImage(3).lines);
    Start(std::make_shared<LegacyMcuBootloader>(With([&reached](auto& o) {
        o.unansweredLine = "sp";
        o.onLine = [&reached](const std::string& line) {
            if (line == "sp") {
                reached = true;
            }
        };
    })));
    SendShortcut();
    ASSERT_TRUE(WaitFor([&] { return reached.load(); }));
    ASSERT_TRUE(dialog->JobRunning());
    dialog->Button(ctl::Exit)->click();
    EXPECT_TRUE(dialog->isHidden());
    EXPECT_FALSE(dialog->JobRunning());
    EXPECT_FALSE(dialog->Port().IsOpen());
    EXPECT_EQ(Boxes(kSuccess) + Boxes(kFailed), 0u);
    EXPECT_LT(Heard("sp\r"), 50u);
}

}  // namespace
}  // namespace upgrader
