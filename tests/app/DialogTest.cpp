// The main dialog on its own: the controls as the technician first sees them, the
// command handlers up to the start of a job, the keys, the timer handler, the about box,
// and the hand-over of a job's calls to the UI thread. Runs at real time, so that the
// timer's clock figures can be set up exactly.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/AboutDialog.h"
#include "dialogs/DialogUnits.h"
#include "kestrune/app/KestruneDlg.h"
#include "kestrune/app/KestruneLook.h"
#include "platform/Clock.h"
#include "platform/System.h"
#include "sim/Seams.h"
#include "tests/app/AppTestSupport.h"

namespace kestrune {
namespace {

using apptest::LogLines;
using dialogs::AboutDialog;
using dialogs::DialogUnits;
using dialogs::test::ExpectedControl;
using dialogs::test::ExpectTemplateControls;
using apptest::MapPorts;
using apptest::Text;
using apptest::WaitFor;

const char* const kNoPort = "Canot find serial interface!";
const char* const kEepromQuestion =
    " Please do this action only inverter always report 17 fault after Update MCU,Continue ? ";

// Answers every message box with a fixed answer and keeps what was asked.
struct BoxScript {
    std::vector<MessageBoxRequest> asked;
    bool answer = true;
    void Attach(MainDialog& dialog) {
        dialog.SetMessageBoxHandler([this](const MessageBoxRequest& request) {
            asked.push_back(request);
            return answer;
        });
    }
};

class DialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::ResetShutdown();
        MapPorts({});  // no serial ports at all, unless a test puts a simulator behind one
    }
    void TearDown() override { platform::ResetShutdown(); }
};

// ---- Start state ---------------------------------------------------------------------

TEST_F(DialogTest, EveryControlStartsAsTheTemplateSays) {
    const std::vector<ExpectedControl> expected = {
        {1003, "QComboBox", "", true, true},
        {1, "QPushButton", "Update DSP", true, true},
        {2, "QPushButton", "Exit", true, true},
        {-1, "QGroupBox", "Information", true, true},
        {1013, "QProgressBar", "", true, true},
        {1016, "QLabel", "0%", true, true},
        {-1, "QGroupBox", "SerialSetting", true, true},
        {1001, "QListWidget", "", true, true},
        {-1, "QLabel", "Serial:", true, true},
        {-1, "QLabel", "Total Blocks:", true, true},
        {1017, "QLineEdit", "0", true, true},
        {-1, "QLabel", "Writed Blocks:", true, true},
        {1018, "QLineEdit", "0", true, true},
        {-1, "QLabel", "Escape Time:", true, true},
        {1019, "QLineEdit", "00:00", true, true},
        {-1, "QLabel", "Remain Time:", true, true},
        {1020, "QLineEdit", "00:00", true, true},
        {-1, "QLabel", "Speed:", true, true},
        {1021, "QLineEdit", "0 Blocks/Sec", true, true},
        {-1, "QLabel", "Current ID:", false, true},
        {1031, "QLineEdit", "", false, true},
        {3, "QPushButton", "Update MCU", true, true},
        {1035, "QPushButton", "Read Version", false, false},
        {1036, "QPushButton", "Rest EEPROM", false, false},
        {-1, "QLabel", "Baudrate", true, true},
        {1004, "QComboBox", "", true, true},
    };
    MainDialog dialog;
    ExpectTemplateControls(dialog.TemplateControls(), expected,
                           [&dialog](int id) { return dialog.Control(id); });
}

TEST_F(DialogTest, StartsWithNineteenThousandTwoHundredBaudAndAnEmptyPanel) {
    MainDialog dialog;
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Kestrune");

    QComboBox* baud = dialog.BaudList();
    ASSERT_EQ(baud->count(), 4);
    EXPECT_EQ(baud->itemText(0).toStdString(), " 4800");
    EXPECT_EQ(baud->itemText(1).toStdString(), " 9600");
    EXPECT_EQ(baud->itemText(2).toStdString(), "19200");
    EXPECT_EQ(baud->itemText(3).toStdString(), "38400");
    EXPECT_EQ(baud->currentIndex(), 2);
    EXPECT_FALSE(baud->isEditable());
    EXPECT_FALSE(dialog.PortList()->isEditable());

    EXPECT_EQ(dialog.LogList()->count(), 0);
    EXPECT_EQ(dialog.ProgressBar()->value(), 0);
    EXPECT_EQ(dialog.ProgressBar()->minimum(), 0);
    EXPECT_FALSE(dialog.ProgressBar()->isTextVisible());
    EXPECT_FALSE(dialog.TimerActive(EraseTimer));
    EXPECT_FALSE(dialog.TimerActive(ProgramTimer));
    EXPECT_FALSE(dialog.JobRunning());

    JobState& job = dialog.Job();
    EXPECT_EQ(job.jobKind.load(), JobKind::UpdateMcu);
    EXPECT_EQ(job.progressPhase.load(), ProgressPhase::Idle);
    EXPECT_EQ(job.replyTimeoutMs.load(), 8000u);
    EXPECT_EQ(job.percentText.Get(), "0%");
    EXPECT_EQ(job.writtenBlocksText.Get(), "0");
    EXPECT_EQ(job.mainDialog.load(), static_cast<DialogOps*>(&dialog));
}

TEST_F(DialogTest, ControlsSitWhereTheTemplatePutsThemInDialogUnits) {
    MainDialog dialog;
    const DialogUnits units(dialog.font());
    EXPECT_EQ(dialog.size(), units.Size(401, 211));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    for (const TemplateControl& control : dialog.TemplateControls()) {
        SCOPED_TRACE(std::string("control \"") + control.text + "\" id " +
                     std::to_string(control.id));
        const QRect place = units.Rect(control.x, control.y, control.width, control.height);
        EXPECT_EQ(control.widget->pos(), place.topLeft());
        EXPECT_EQ(control.widget->width(), place.width());
        if (control.kind != ControlKind::ComboBox) {
            EXPECT_EQ(control.widget->height(), place.height());
        } else {
            // Closed, a combo box is as high as its text needs; the template's height is
            // that of the open list.
            EXPECT_LT(control.widget->height(), place.height());
        }
    }
}

TEST_F(DialogTest, DialogUnitsFollowTheFont) {
    QFont small = DialogFont();
    QFont large = small;
    large.setPointSize(small.pointSize() * 2);
    const DialogUnits a(small);
    const DialogUnits b(large);
    EXPECT_GT(b.BaseWidth(), a.BaseWidth());
    EXPECT_GT(b.BaseHeight(), a.BaseHeight());
    // Four units across are one average character, eight down one line.
    EXPECT_EQ(a.X(4), a.BaseWidth());
    EXPECT_EQ(a.Y(8), a.BaseHeight());
    // Edges are mapped, so neighbours meet: 10..20 and 20..30 share the edge at 20.
    EXPECT_EQ(a.Rect(10, 10, 10, 10).right() + 1, a.Rect(20, 10, 10, 10).left());
}

TEST_F(DialogTest, FramesLieBeneathTheControlsTheyFrame) {
    MainDialog dialog;
    for (int id : {1003, 1004, 1013, 1017, 1018, 1019, 1020, 1021, 1001}) {
        QWidget* control = dialog.Control(id);
        QWidget* hit = dialog.childAt(control->geometry().center());
        ASSERT_NE(hit, nullptr) << id;
        EXPECT_TRUE(hit == control || control->isAncestorOf(hit)) << id;
    }
}

TEST_F(DialogTest, PortListHoldsTheDiscoveredPortsWithTheirDevices) {
    sim::Simulator first(std::make_shared<sim::Inverter>());
    sim::Simulator second(std::make_shared<sim::Inverter>());
    ASSERT_TRUE(first.Ok() && second.Ok());
    MapPorts({{7, second.SlavePath()}, {1, first.SlavePath()}});
    MainDialog dialog;
    QComboBox* ports = dialog.PortList();
    ASSERT_EQ(ports->count(), 2);
    EXPECT_EQ(ports->itemText(0).toStdString(), "COM1");
    EXPECT_EQ(ports->itemText(1).toStdString(), "COM7");
    EXPECT_EQ(ports->itemData(0, Qt::ToolTipRole).toString().toStdString(), first.SlavePath());
    EXPECT_EQ(ports->itemData(1, Qt::ToolTipRole).toString().toStdString(), second.SlavePath());
    EXPECT_EQ(ports->currentIndex(), 0);
}

// ---- Commands before the port check --------------------------------------------------

// What each command records and asks before it looks for a port; with no port at all it
// then only says so, and no job starts.
TEST_F(DialogTest, CommandsBeforeThePortCheck) {
    struct Box {
        std::string text, caption;
        bool yesNo;
    };
    const Box noPort{kNoPort, "Kestrune", false};
    const Box eeprom{kEepromQuestion, "This action will reset EEPROM", true};
    struct Case {
        const char* what;
        int command;
        bool click;           // the button, else the command id alone
        int baudBefore;       // the baud list's index before the command
        bool answer;          // to a question
        JobKind kindBefore;   // jobKind before the command
        std::vector<Box> boxes;
        JobKind kindAfter;
        bool negotiate;       // what the job would be told (when it got so far)
        int baudAfter;
    };
    const Case cases[] = {
        {"Update DSP without a port only says so", 1, true, 2, true, JobKind::UpdateMcu,
         {noPort}, JobKind::UpdateDsp, true, 2},
        {"Update DSP leaves the baud list alone", 1, false, 3, true, JobKind::UpdateMcu,
         {noPort}, JobKind::UpdateDsp, true, 3},
        {"Update MCU without a port still moves the baud list to 19200", 3, true, 0, true,
         JobKind::UpdateDsp, {noPort}, JobKind::UpdateMcu, true, 2},
        {"Rest EEPROM answered No changes nothing", 1036, false, 2, false, JobKind::UpdateDsp,
         {eeprom}, JobKind::UpdateDsp, true, 2},
        {"Rest EEPROM answered Yes goes on to the port check", 1036, false, 2, true,
         JobKind::UpdateDsp, {eeprom, noPort}, JobKind::ResetEeprom, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MainDialog dialog;
        BoxScript boxes;
        boxes.answer = c.answer;
        boxes.Attach(dialog);
        dialog.BaudList()->setCurrentIndex(c.baudBefore);
        dialog.Job().jobKind = c.kindBefore;

        if (c.click) {
            dialog.Button(c.command)->click();
        } else {
            dialog.OnCommand(c.command);
        }

        ASSERT_EQ(boxes.asked.size(), c.boxes.size());
        for (std::size_t i = 0; i < c.boxes.size(); ++i) {
            EXPECT_EQ(boxes.asked[i].text, c.boxes[i].text);
            EXPECT_EQ(boxes.asked[i].caption, c.boxes[i].caption);
            EXPECT_EQ(boxes.asked[i].yesNo, c.boxes[i].yesNo);
        }
        EXPECT_EQ(dialog.Job().jobKind.load(), c.kindAfter);
        if (c.kindAfter != c.kindBefore) {  // the command went on to its job's start
            EXPECT_EQ(dialog.NegotiateBaud(), c.negotiate);
        }
        EXPECT_EQ(dialog.BaudList()->currentIndex(), c.baudAfter);
        EXPECT_FALSE(dialog.JobRunning());
        EXPECT_EQ(dialog.LogList()->count(), 0);
        EXPECT_TRUE(dialog.Button(1)->isEnabled());
        EXPECT_TRUE(dialog.Button(3)->isEnabled());
    }
}

// Exit by a signal while the "Rest EEPROM" question is open: the box closes as No and the
// program ends, with no job started.
TEST_F(DialogTest, ExitWhileTheEepromQuestionIsOpenClosesItAndEnds) {
    MainDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    bool sawQuestion = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr && box->isVisible()) {
            sawQuestion = box->text() == QString::fromUtf8(kEepromQuestion);
            poll.stop();
            dialog.OnCommand(2);
        }
    });
    poll.start();
    // Should Exit leave the box open, this closes it, so that the test fails, not hangs.
    bool guardClosedIt = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&guardClosedIt] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            guardClosedIt = true;
            box->reject();
        }
    });
    guard.start(20000);
    dialog.OnCommand(1036);
    ASSERT_TRUE(WaitFor([&] { return dialog.isHidden(); }, 30000));
    EXPECT_TRUE(sawQuestion);
    EXPECT_FALSE(guardClosedIt);
    EXPECT_FALSE(dialog.JobRunning());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_NE(dialog.Job().jobKind.load(), JobKind::ResetEeprom);
}

// ---- A job that only opens and closes the port ---------------------------------------

TEST_F(DialogTest, ReadVersionJobOpensAndClosesThePortAndSaysNothingElse) {
    apptest::SimulatedPort port;
    MainDialog dialog;
    BoxScript boxes;
    boxes.Attach(dialog);
    apptest::EnabledRecorder dsp(dialog.Button(1));
    apptest::EnabledRecorder mcu(dialog.Button(3));

    dialog.OnCommand(1035);
    ASSERT_TRUE(WaitFor([&] { return !dialog.JobRunning(); }));

    EXPECT_EQ(LogLines(dialog),
              (std::vector<std::string>{"Com was closed", "Connecting.........."}));
    EXPECT_EQ(dsp.Changes(), (std::vector<bool>{false, true}));
    EXPECT_EQ(mcu.Changes(), (std::vector<bool>{false, true}));
    // Enabled with the others at the end of the job, and still out of sight.
    EXPECT_TRUE(dialog.Button(1035)->isEnabled());
    EXPECT_TRUE(dialog.Button(1035)->isHidden());
    EXPECT_FALSE(dialog.Button(1036)->isEnabled());
    EXPECT_TRUE(boxes.asked.empty());
    // No baud switch: the inverter heard nothing.
    EXPECT_TRUE(port.simulator.Heard().empty());
    EXPECT_FALSE(dialog.Link().serialPort.IsOpen());
}

TEST_F(DialogTest, NoSecondJobWhileOneRuns) {
    apptest::SimulatedPort port;
    MainDialog dialog;
    BoxScript boxes;
    boxes.Attach(dialog);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    dialog.OnCommand(1035);
    // The job holds the port for a second after "Connecting..........".
    ASSERT_TRUE(WaitFor([&] { return dialog.LogList()->count() == 1; }));
    ASSERT_FALSE(dialog.Button(1)->isEnabled());

    dialog.LogList()->setFocus();
    QTest::keyClick(&dialog, Qt::Key_Return);  // Enter is "Update DSP", which is greyed
    dialog.OnCommand(1);
    dialog.OnCommand(3);
    dialog.OnCommand(1035);
    dialog.OnCommand(1036);

    ASSERT_TRUE(WaitFor([&] { return !dialog.JobRunning(); }));
    EXPECT_EQ(LogLines(dialog),
              (std::vector<std::string>{"Com was closed", "Connecting.........."}));
    EXPECT_TRUE(boxes.asked.empty());
    EXPECT_EQ(dialog.Job().jobKind.load(), JobKind::ReadVersion);

    // Once the job has given the buttons back, the next one starts.
    dialog.OnCommand(1035);
    ASSERT_TRUE(WaitFor([&] { return !dialog.JobRunning() && dialog.LogList()->count() == 4; }));
    EXPECT_EQ(LogLines(dialog)[0], "Com was closed");
}

TEST_F(DialogTest, EnterDuringAJobDoesNotReachExit) {
    apptest::SimulatedPort port;
    MainDialog dialog;
    BoxScript boxes;
    boxes.Attach(dialog);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.Button(1)->setFocus();
    ASSERT_TRUE(WaitFor([&] { return dialog.focusWidget() == dialog.Button(1); }));

    dialog.OnCommand(1035);
    ASSERT_TRUE(WaitFor([&] { return !dialog.Button(1)->isEnabled(); }));
    // The greyed button's focus went to the log, not on to "Exit" next in tab order.
    ASSERT_NE(dialog.focusWidget(), dialog.Button(2));
    QTest::keyClick(dialog.focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(dialog.isHidden());
    EXPECT_FALSE(dialog.Closing());

    ASSERT_TRUE(WaitFor([&] { return !dialog.JobRunning(); }));
    EXPECT_EQ(dialog.focusWidget(), dialog.Button(1));
    EXPECT_TRUE(boxes.asked.empty());
}

// ---- Keys ----------------------------------------------------------------------------

struct KeyCase {
    const char* what;
    int focusId;  // the control with the focus
    Qt::Key key;
    bool endsDialog;
    bool asksForPort;  // a job command ran: "Canot find serial interface!"
    JobKind jobKind;   // after the key
};

void PrintTo(const KeyCase& param, std::ostream* out) {
    *out << param.what;
}

class DialogKeys : public DialogTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DialogKeys, ActLikeTheTemplatesButtons) {
    const KeyCase& key = GetParam();
    MainDialog dialog;
    BoxScript boxes;
    boxes.Attach(dialog);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.Control(key.focusId)->setFocus();
    ASSERT_TRUE(WaitFor([&] { return dialog.focusWidget() == dialog.Control(key.focusId); }));

    QTest::keyClick(dialog.Control(key.focusId), key.key);

    EXPECT_EQ(dialog.isHidden(), key.endsDialog);
    if (key.endsDialog) {
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    EXPECT_EQ(boxes.asked.size(), key.asksForPort ? 1u : 0u);
    EXPECT_EQ(dialog.Job().jobKind.load(), key.jobKind);
}

INSTANTIATE_TEST_SUITE_P(
    EnterAndEscape, DialogKeys,
    ::testing::Values(
        KeyCase{"EnterInThePortListIsUpdateDsp", 1003, Qt::Key_Return, false, true,
                JobKind::UpdateDsp},
        KeyCase{"KeypadEnterInTheLogIsUpdateDsp", 1001, Qt::Key_Enter, false, true,
                JobKind::UpdateDsp},
        KeyCase{"EnterOnUpdateDspIsUpdateDsp", 1, Qt::Key_Return, false, true, JobKind::UpdateDsp},
        KeyCase{"EnterOnUpdateMcuIsUpdateMcu", 3, Qt::Key_Return, false, true, JobKind::UpdateMcu},
        KeyCase{"EnterOnExitIsExit", 2, Qt::Key_Return, true, false, JobKind::UpdateMcu},
        KeyCase{"EscapeIsExit", 1003, Qt::Key_Escape, true, false, JobKind::UpdateMcu}),
    [](const ::testing::TestParamInfo<KeyCase>& param) { return std::string(param.param.what); });

TEST_F(DialogTest, TheCloseBoxIsExit) {
    MainDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(dialog.close());
    EXPECT_TRUE(dialog.isHidden());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(dialog.Closing());
}

TEST_F(DialogTest, EnterOnAGreyedUpdateDspDoesNothing) {
    MainDialog dialog;
    BoxScript boxes;
    boxes.Attach(dialog);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.Button(1)->setEnabled(false);
    dialog.PortList()->setFocus();
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_TRUE(boxes.asked.empty());
    EXPECT_EQ(dialog.Job().jobKind.load(), JobKind::UpdateMcu);
}

// ---- The timer handler ---------------------------------------------------------------

TEST_F(DialogTest, EraseTicksCountThePercentUpToAHundred) {
    MainDialog dialog;
    dialog.Job().erasePercent = 0;
    dialog.OnTimer(EraseTimer);
    EXPECT_EQ(Text(dialog.Control(1016)), "1%");
    EXPECT_EQ(dialog.ProgressBar()->value(), 1);
    for (int tick = 2; tick <= 100; ++tick) {
        dialog.OnTimer(EraseTimer);
    }
    EXPECT_EQ(Text(dialog.Control(1016)), "100%");
    EXPECT_EQ(dialog.ProgressBar()->value(), 100);
    for (int tick = 0; tick < 20; ++tick) {
        dialog.OnTimer(EraseTimer);
    }
    EXPECT_EQ(Text(dialog.Control(1016)), "100%");
    EXPECT_EQ(dialog.Job().erasePercent.load(), 100);
}

TEST_F(DialogTest, ProgramTickShowsTheWorkedExample) {
    MainDialog dialog;
    JobState& job = dialog.Job();
    job.totalBlocks = 1200;
    job.writtenBlocks = 300;
    job.writtenBlocksText.Set("300");
    job.percentText.Set("25%");
    // Half a second into the 76th: the tick falls within the 75th second.
    job.programStartMs = platform::TickMs() - 75500;
    job.progressPhase = ProgressPhase::Programming;

    dialog.OnTimer(ProgramTimer);

    EXPECT_EQ(Text(dialog.Control(1019)), "01:15");
    EXPECT_EQ(Text(dialog.Control(1021)), "4 Blocks/Sec");
    EXPECT_EQ(Text(dialog.Control(1020)), "03:45");
    EXPECT_EQ(Text(dialog.Control(1018)), "300");
    EXPECT_EQ(Text(dialog.Control(1016)), "25%");
    EXPECT_EQ(job.progressPhase.load(), ProgressPhase::Programming);
}

TEST_F(DialogTest, ProgramTickMeasuresAcrossTheClocksWrap) {
    MainDialog dialog;
    JobState& job = dialog.Job();
    sim::SetTickOffset(30000u - platform::TickMs());  // the clock wrapped 30 s ago
    job.programStartMs = platform::TickMs() - 60500u;                // 30 s before the wrap
    job.totalBlocks = 1200;
    job.writtenBlocks = 600;
    job.progressPhase = ProgressPhase::Programming;
    dialog.OnTimer(ProgramTimer);
    sim::SetTickOffset(0);
    // The start lies before the wrap, the tick after it.
    EXPECT_EQ(Text(dialog.Control(1019)), "01:00");
}

struct PhaseCase {
    const char* what;
    ProgressPhase before;
    ProgressPhase after;
    unsigned sounds;
};

void PrintTo(const PhaseCase& param, std::ostream* out) {
    *out << param.what;
}

class ProgramTickPhase : public DialogTest, public ::testing::WithParamInterface<PhaseCase> {};

TEST_P(ProgramTickPhase, EndsTheRun) {
    const PhaseCase& phase = GetParam();
    MainDialog dialog;
    dialog.Job().progressPhase = phase.before;
    const unsigned soundsBefore = platform::SoundRequests();
    dialog.OnTimer(ProgramTimer);
    EXPECT_EQ(dialog.Job().progressPhase.load(), phase.after);
    EXPECT_EQ(platform::SoundRequests() - soundsBefore, phase.sounds);
    // Outside programming the figures stay as they are.
    EXPECT_EQ(Text(dialog.Control(1019)), "00:00");
    EXPECT_EQ(Text(dialog.Control(1021)), "0 Blocks/Sec");
}

INSTANTIATE_TEST_SUITE_P(
    Phases, ProgramTickPhase,
    ::testing::Values(
        PhaseCase{"FinishedSoundsOnceAndGoesIdle", ProgressPhase::Finished, ProgressPhase::Idle, 1},
        PhaseCase{"FailedGoesIdleSilently", ProgressPhase::Failed, ProgressPhase::Idle, 0},
        PhaseCase{"IdleStaysIdle", ProgressPhase::Idle, ProgressPhase::Idle, 0}),
    [](const ::testing::TestParamInfo<PhaseCase>& param) { return std::string(param.param.what); });

TEST_F(DialogTest, StoppingTheProgramTimerBeforeItsLastTickStillEndsTheRun) {
    MainDialog dialog;
    dialog.StartTimer(ProgramTimer, 1000);
    ASSERT_TRUE(dialog.TimerActive(ProgramTimer));
    dialog.Job().progressPhase = ProgressPhase::Finished;
    const unsigned soundsBefore = platform::SoundRequests();
    dialog.StopTimer(ProgramTimer);  // less than a period later: no tick came
    EXPECT_FALSE(dialog.TimerActive(ProgramTimer));
    EXPECT_EQ(dialog.Job().progressPhase.load(), ProgressPhase::Idle);
    EXPECT_EQ(platform::SoundRequests() - soundsBefore, 1u);
}

TEST_F(DialogTest, AStartedTimerTicksOnItsOwn) {
    MainDialog dialog;
    dialog.Job().erasePercent = 0;
    dialog.StartTimer(EraseTimer, 10);
    ASSERT_TRUE(WaitFor([&] { return dialog.Job().erasePercent.load() >= 3; }));
    dialog.StopTimer(EraseTimer);
    EXPECT_FALSE(dialog.TimerActive(EraseTimer));
    EXPECT_EQ(Text(dialog.Control(1016)), std::to_string(dialog.Job().erasePercent.load()) + "%");
}

// ---- Calls from the job thread -------------------------------------------------------

// Runs body on a thread of its own while the test keeps the UI thread's loop going.
void OnWorker(const std::function<void()>& body) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        body();
        done = true;
    });
    const bool finished = WaitFor([&] { return done.load(); });
    worker.join();
    ASSERT_TRUE(finished);
}

TEST_F(DialogTest, CallsFromAnotherThreadReachTheWidgetsInOrder) {
    MainDialog dialog;
    bool onUiThread = true;
    OnWorker([&] {
        dialog.LogLine("first");
        dialog.LogLine("second");
        dialog.LogLine("third");
        dialog.EnableJobButtons(false);
        dialog.SetProgressRange(0, 40);
        dialog.SetProgressPos(25);
        dialog.StartTimer(ProgramTimer, 1000);
        dialog.SetTotalBlocksText("40");
        onUiThread = dialog.BaudIndex() == 2;
    });
    EXPECT_EQ(LogLines(dialog), (std::vector<std::string>{"third", "second", "first"}));
    EXPECT_FALSE(dialog.Button(1)->isEnabled());
    EXPECT_FALSE(dialog.Button(3)->isEnabled());
    EXPECT_FALSE(dialog.Button(1035)->isEnabled());
    EXPECT_TRUE(dialog.Button(2)->isEnabled());
    EXPECT_EQ(dialog.ProgressBar()->maximum(), 40);
    EXPECT_EQ(dialog.ProgressBar()->value(), 25);
    EXPECT_TRUE(dialog.TimerActive(ProgramTimer));
    EXPECT_EQ(dialog.TotalBlocksText(), "40");
    EXPECT_TRUE(onUiThread);
    // The total shows with the next copy to the controls (a timer tick).
    dialog.OnTimer(ProgramTimer);
    EXPECT_EQ(Text(dialog.Control(1017)), "40");
}

// What the job only shows never waits for the UI thread: a job runs at the speed of its
// device while the UI thread is busy, and the bar shows the latest position when the UI
// thread comes to it, without a queue of a thousand stale positions in between.
TEST_F(DialogTest, TheJobsFiguresAreHandedOverWithoutWaiting) {
    MainDialog dialog;
    int barChanges = 0;
    QObject::connect(dialog.ProgressBar(), &QProgressBar::valueChanged, [&] { ++barChanges; });
    constexpr int kBlocks = 1000;
    // No event loop runs while the worker does: a call that waited would hang the join.
    std::thread worker([&] {
        dialog.SetProgressRange(0, kBlocks);
        for (int block = 1; block <= kBlocks; ++block) {
            dialog.SetProgressPos(block);
        }
        dialog.LogLine("Program flash..........");
        dialog.StartTimer(ProgramTimer, 1000);
        dialog.SetTotalBlocksText("1000");
    });
    worker.join();
    EXPECT_EQ(dialog.LogList()->count(), 0) << "shown by the UI thread, not the worker";

    ASSERT_TRUE(WaitFor([&] { return dialog.LogList()->count() == 1; }));
    ASSERT_TRUE(WaitFor([&] { return dialog.ProgressBar()->value() == kBlocks; }));
    EXPECT_EQ(dialog.ProgressBar()->maximum(), kBlocks);
    EXPECT_LE(barChanges, 2) << "every stale position was drawn";
    EXPECT_TRUE(dialog.TimerActive(ProgramTimer));
    EXPECT_EQ(dialog.TotalBlocksText(), "1000");
}

// A message box is an answer the job needs: that call still waits for the UI thread.
TEST_F(DialogTest, AMessageBoxFromTheJobWaitsForTheUiThread) {
    MainDialog dialog;
    dialog.SetMessageBoxHandler([](const MessageBoxRequest&) { return true; });
    std::atomic<bool> answered{false};
    std::thread worker([&] {
        dialog.MessageBox("Cannot open serial port");
        answered = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (dialog.PendingUiCalls() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_EQ(dialog.PendingUiCalls(), 1u);
    EXPECT_FALSE(answered.load());
    EXPECT_TRUE(WaitFor([&] { return answered.load(); }));
    worker.join();
}

TEST_F(DialogTest, AMessageBoxFromTheJobIsAnsweredOnTheUiThread) {
    MainDialog dialog;
    std::vector<std::string> shown;
    std::thread::id shownOn;
    dialog.SetMessageBoxHandler([&](const MessageBoxRequest& request) {
        shown.push_back(request.text);
        shownOn = std::this_thread::get_id();
        return true;
    });
    OnWorker([&] { dialog.MessageBox("Cannot open serial port"); });
    EXPECT_EQ(shown, std::vector<std::string>{"Cannot open serial port"});
    EXPECT_EQ(shownOn, std::this_thread::get_id());
}

TEST_F(DialogTest, OnceClosingCallsFromTheJobReturnWithoutTouchingTheDialog) {
    MainDialog dialog;
    dialog.OnCommand(2);
    ASSERT_TRUE(dialog.Closing());
    // No event loop runs here: a call that waited for the UI thread would hang.
    std::thread worker([&] {
        dialog.LogLine("late");
        dialog.EnableJobButtons(false);
        dialog.StartTimer(EraseTimer, 50);
        EXPECT_EQ(dialog.BaudIndex(), -1);
    });
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.LogList()->count(), 0);
    EXPECT_TRUE(dialog.Button(1)->isEnabled());
    EXPECT_FALSE(dialog.TimerActive(EraseTimer));
}

// ---- About box -----------------------------------------------------------------------

struct SeenAbout {
    bool shown = false;
    std::string caption, version, purpose, ok;
    bool okIsDefault = false;
    QSize size;
    QSize expectedSize;
};

// Closes the about box as soon as it is up, noting what it showed.
void CloseAboutBoxWhenShown(SeenAbout& seen) {
    QTimer::singleShot(0, [&seen] {
        auto* about = qobject_cast<AboutDialog*>(QApplication::activeModalWidget());
        if (about == nullptr) {
            return;
        }
        seen.shown = true;
        seen.caption = about->windowTitle().toStdString();
        seen.version = Text(about->findChild<QLabel*>(QStringLiteral("aboutVersion")));
        seen.purpose = Text(about->findChild<QLabel*>(QStringLiteral("aboutPurpose")));
        seen.ok = about->OkButton()->text().toStdString();
        seen.okIsDefault = about->OkButton()->isDefault();
        seen.size = about->size();
        seen.expectedSize = DialogUnits(about->font()).Size(235, 55);
        about->OkButton()->click();
    });
}

TEST_F(DialogTest, ContextMenuOffersTheAboutBox) {
    MainDialog dialog;
    BoxScript boxes;
    boxes.Attach(dialog);
    std::unique_ptr<QMenu> menu(dialog.CreateContextMenu(&dialog));
    ASSERT_EQ(menu->actions().size(), 1);
    QAction* about = menu->actions().front();
    EXPECT_EQ(about->text().toStdString(), "关于 Kestrune(&A)...");

    SeenAbout seen;
    CloseAboutBoxWhenShown(seen);
    about->trigger();

    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.caption, "关于 Kestrune");
    EXPECT_EQ(seen.version, "Kestrune 1.0 版");
    EXPECT_FALSE(seen.purpose.empty());
    EXPECT_EQ(seen.ok, "确定");
    EXPECT_TRUE(seen.okIsDefault);
    EXPECT_EQ(seen.size, seen.expectedSize);
    // The main dialog is as it was.
    EXPECT_FALSE(dialog.Closing());
    EXPECT_EQ(dialog.LogList()->count(), 0);
    EXPECT_TRUE(boxes.asked.empty());
}

TEST_F(DialogTest, F1ShowsTheAboutBox) {
    MainDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    SeenAbout seen;
    CloseAboutBoxWhenShown(seen);
    QTest::keyClick(&dialog, Qt::Key_F1);
    EXPECT_TRUE(seen.shown);
    EXPECT_FALSE(dialog.isHidden());
}

}  // namespace
}  // namespace kestrune
