// The upgrader's dialog on its own: the controls as the technician first sees them, the
// tab order, the keys and the context menu, the about box, and the timer handler with its
// end messages. Runs at real time, so that the timer's clock figures can be set up exactly.
#include <gtest/gtest.h>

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
#include <QFontDatabase>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/AboutDialog.h"
#include "dialogs/DialogUnits.h"
#include "platform/Clock.h"
#include "platform/ShutdownRequest.h"
#include "platform/Sound.h"
#include "sim/MainUnit.h"
#include "sim/Seams.h"
#include "sim/Simulator.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "upgrader/app/UpgraderDlg.h"
#include "upgrader/app/UpgraderLook.h"

namespace upgrader {
namespace {

using dialogs::DialogUnits;
using dialogs::test::ExpectedControl;
using dialogs::test::ExpectTemplateControls;
using dialogs::test::MapPorts;
using dialogs::test::Text;
using dialogs::test::WaitFor;

// Answers every message box with a fixed answer and keeps what was asked.
struct BoxScript {
    std::vector<MessageBoxRequest> asked;
    bool answer = true;
    // The handler keeps a pointer to this object, so the script must stay where it is, uncopied,
    // for as long as the dialog may open a box. The answer is read at each question, so a test can
    // change it after attaching.
    void Attach(UpgraderDialog& dialog) {
        dialog.SetMessageBoxHandler([this](const MessageBoxRequest& request) {
            asked.push_back(request);
            return answer;
        });
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& request : asked) {
            texts.push_back(request.text);
        }
        return texts;
    }
};

class UpgraderDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The shutdown request and the port map belong to the process, not to a dialog. Both are
        // set before the test body builds its dialog, because the port list is already filled when
        // the constructor returns.
        platform::ResetShutdown();
        MapPorts({});  // no serial ports at all
    }
    void TearDown() override { platform::ResetShutdown(); }
};

// ---- Start state ---------------------------------------------------------------------

TEST_F(UpgraderDialogTest, EveryControlStartsAsTheTemplateSays) {
    // Id -1 stands on several rows, so it cannot single out a control; each of the other ids
    // appears on one row.
    const std::vector<ExpectedControl> expected = {
        {-1, "QGroupBox", "Settings"},
        {-1, "QGroupBox", "Upgrade Information"},
        {2, "QPushButton", "Exit"},
        {1001, "QListWidget", ""},
        {-1, "QLabel", "Serial:"},
        {1003, "QComboBox", ""},
        {-1, "QLabel", "Total Blocks:"},
        {1017, "QLineEdit", "0"},
        {-1, "QLabel", "Written Blocks:"},
        {1018, "QLineEdit", "0"},
        {-1, "QLabel", "Elapsed Time:"},
        {1019, "QLineEdit", "00:00"},
        {-1, "QLabel", "Remaining Time:"},
        {1020, "QLineEdit", "00:00"},
        {-1, "QLabel", "Speed:"},
        {1021, "QLineEdit", "0 Blocks/Sec"},
        {1016, "QLabel", "0%"},
        {1013, "QProgressBar", ""},
        {-1, "QLabel", ""},  // the LOGO picture
        {1023, "QPushButton", "Upgrade Main Unit (U1)"},
    };
    UpgraderDialog dialog;
    // The lookup goes in as a function so that the helper can use the same Control(id) call the
    // other tests rely on.
    ExpectTemplateControls(dialog.TemplateControls(), expected,
                           [&dialog](int id) { return dialog.Control(id); });
    // No control sends command 1025, and there is no OK button.
    EXPECT_EQ(dialog.Control(ctl::UpdateMcu), nullptr);
    EXPECT_EQ(dialog.Control(ctl::Ok), nullptr);
}

TEST_F(UpgraderDialogTest, StartsIdleWithAnEmptyPanelAndTheLogo) {
    UpgraderDialog dialog;
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Tavrix Vexa Main Unit Upgrader");
    EXPECT_FALSE(dialog.PortList()->isEditable());
    EXPECT_EQ(dialog.PortList()->count(), 0);
    // Qt gives -1 when nothing is selected; with no ports mapped there is no first entry to
    // choose.
    EXPECT_EQ(dialog.PortList()->currentIndex(), -1);
    EXPECT_EQ(dialog.LogList()->count(), 0);
    EXPECT_EQ(dialog.ProgressBar()->value(), 0);
    EXPECT_FALSE(dialog.ProgressBar()->isTextVisible());
    EXPECT_FALSE(dialog.TimerActive(EraseTimer));
    EXPECT_FALSE(dialog.TimerActive(ProgramTimer));
    EXPECT_FALSE(dialog.JobRunning());
    EXPECT_EQ(dialog.TotalBlocksText(), "0");
    EXPECT_EQ(dialog.ElapsedText(), "00:00");
    EXPECT_EQ(dialog.RemainingText(), "00:00");
    EXPECT_EQ(dialog.SpeedText(), "0 Blocks/Sec");

    UpgradeState& state = dialog.State();
    EXPECT_EQ(state.progressPhase.load(), ProgressPhase::Idle);
    // The percentage and the written count live in the shared state as texts, not in the dialog's
    // own getters, so their start values are checked there.
    EXPECT_EQ(state.percentText.Get(), "0%");
    EXPECT_EQ(state.writtenBlocksText.Get(), "0");
    EXPECT_FALSE(dialog.Port().IsOpen());

    // Stops the test here if there is no logo, since the lines below dereference it.
    ASSERT_NE(dialog.Logo(), nullptr);
    const QPixmap logo = dialog.Logo()->pixmap();
    EXPECT_EQ(logo.size(), QSize(kLogoWidth, kLogoHeight));
    // Checked on the image and not on the label's pixmap, because a QPixmap is held in whatever
    // pixel format the platform prefers.
    EXPECT_EQ(LogoImage().format(), QImage::Format_RGB888);
    EXPECT_NE(dialog.Logo()->frameShape(), QFrame::NoFrame);
    EXPECT_FALSE(dialog.windowIcon().isNull());
}

TEST_F(UpgraderDialogTest, PortListHoldsComZeroToNineteenWithTheirDevices) {
    // Makes a new unit per call, so the three simulators share no state.
    const auto unit = [] { return std::make_shared<sim::MainUnit>(sim::MainUnit::Options{}); };
    sim::Simulator first(unit()), last(unit()), beyond(unit());
    // The slave paths mapped next mean something only if all three pseudo-terminals came up.
    ASSERT_TRUE(first.Ok() && last.Ok() && beyond.Ok());
    // The upgrader probes COM0 to COM19 only: COM25 is there, but not its business.
    MapPorts({{19, last.SlavePath()}, {25, beyond.SlavePath()}, {1, first.SlavePath()}});
    UpgraderDialog dialog;
    QComboBox* ports = dialog.PortList();
    // The map names 19, 25 and 1 in that order; the list must hold two entries, sorted by number,
    // with the lowest one selected.
    ASSERT_EQ(ports->count(), 2);
    EXPECT_EQ(ports->itemText(0).toStdString(), "COM1");
    EXPECT_EQ(ports->itemText(1).toStdString(), "COM19");
    EXPECT_EQ(ports->currentIndex(), 0);
    // The device path is looked for inside the tooltip, so the tooltip may carry other words
    // around it.
    EXPECT_NE(ports->itemData(0, Qt::ToolTipRole).toString().toStdString().find(first.SlavePath()),
              std::string::npos);
    EXPECT_NE(ports->itemData(1, Qt::ToolTipRole).toString().toStdString().find(last.SlavePath()),
              std::string::npos);
    EXPECT_EQ(dialog.LogList()->count(), 0);
}

TEST_F(UpgraderDialogTest, ControlsSitWhereTheTemplatePutsThemInDialogUnits) {
    UpgraderDialog dialog;
    const DialogUnits units(dialog.font());
    // Dialog units are turned into pixels by way of the font, so the expected sizes are worked out
    // from the dialog's own font and hold on machines whose fonts differ.
    EXPECT_EQ(dialog.size(), units.Size(403, 211));
    // Equal minimum and maximum sizes are what makes a Qt window impossible to resize.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    for (const TemplateControl& control : dialog.TemplateControls()) {
        // The checks below run once per control from the same lines, so a failure needs this to
        // say which control it was.
        SCOPED_TRACE(std::string("control \"") + control.text + "\" id " +
                     std::to_string(control.id));
        const QRect place = units.Rect(control.x, control.y, control.width, control.height);
        // Checked ahead of the picture's early exit, so the picture's position is covered too;
        // only its size follows another rule.
        EXPECT_EQ(control.widget->pos(), place.topLeft());
        if (control.kind == ControlKind::Picture) {
            // The picture is as large as its bitmap (below).
            continue;
        }
        EXPECT_EQ(control.widget->width(), place.width());
        // In a dialog template the height of a combo box includes its dropped-down list. The
        // closed box on screen must therefore be lower than the template says, while its width
        // still has to match.
        if (control.kind != ControlKind::ComboBox) {
            EXPECT_EQ(control.widget->height(), place.height());
        } else {
            EXPECT_LT(control.widget->height(), place.height());
        }
    }
    // The logo shows whole inside its border, and within the dialog.
    EXPECT_EQ(dialog.Logo()->contentsRect().size(), QSize(kLogoWidth, kLogoHeight));
    EXPECT_TRUE(dialog.rect().contains(dialog.Logo()->geometry()));
}

TEST_F(UpgraderDialogTest, ArialIsLiberationSansAndTheLogoFillsItsFrame) {
    const QFont font = DialogFont();
    EXPECT_EQ(font.pointSize(), 9);
    const QStringList families = QFontDatabase::families();
    // With neither font present Qt falls back to some other family, and the remaining checks would
    // measure the machine rather than the dialog. The point size does not depend on this and is
    // already checked.
    if (!families.contains(QStringLiteral("Arial")) &&
        !families.contains(QStringLiteral("Liberation Sans"))) {
        GTEST_SKIP() << "neither Arial nor Liberation Sans is installed (fonts-liberation)";
    }
    EXPECT_TRUE(font.family() == QStringLiteral("Arial") ||
                font.family() == QStringLiteral("Liberation Sans"))
        << font.family().toStdString();
    // The bitmap was drawn for the template's frame at Arial 9: 129 x 44 units come out
    // within a few pixels of its 225 x 82.
    UpgraderDialog dialog;
    // Uses the template's own figures for the logo frame. A tolerance of 6 pixels allows widths
    // from 219 to 231 and heights from 76 to 88.
    const QRect frame = DialogUnits(dialog.font()).Rect(8, 159, 129, 44);
    EXPECT_NEAR(frame.width(), kLogoWidth, 6);
    EXPECT_NEAR(frame.height(), kLogoHeight, 6);
}

TEST_F(UpgraderDialogTest, TabOrderRunsFromExitThroughTheLogAndEditsToTheUpgradeButton) {
    UpgraderDialog dialog;
    dialog.show();
    // Until the window is active QApplication::focusWidget() may be null, and the loop below sends
    // its keys to that widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // The first control in tab order has the focus at start.
    EXPECT_EQ(QApplication::focusWidget(), dialog.Control(ctl::Exit));
    // Nine stops. The loop notes the focus before it presses Tab, so the ninth Tab leaves the
    // upgrade button and must wrap round to the start.
    const std::vector<int> order = {ctl::Exit,          ctl::LogList, ctl::PortList,
                                    ctl::TotalBlocks,   ctl::WrittenBlocks,
                                    ctl::Elapsed,       ctl::Remaining,
                                    ctl::Speed,         ctl::UpgradeMainUnit};
    std::vector<int> seen;
    for (std::size_t step = 0; step < order.size(); ++step) {
        QWidget* focused = QApplication::focusWidget();
        // Stays -1 if the focus is on something outside the template. No entry in the order is -1,
        // so such a stop fails the comparison.
        int id = -1;
        for (const TemplateControl& control : dialog.TemplateControls()) {
            if (control.widget == focused) {
                id = control.id;
            }
        }
        seen.push_back(id);
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    EXPECT_EQ(seen, order);
    // And round again to Exit.
    EXPECT_EQ(QApplication::focusWidget(), dialog.Control(ctl::Exit));
}

// ---- Keys and commands without a job ---------------------------------------------------

struct EndingKey {
    const char* what;
    int focusId;  // the control with the focus
    Qt::Key key;
    QDialog::DialogCode result;
};

TEST_F(UpgraderDialogTest, EnterEscapeAndExitEndTheProgramWhenNoJobRuns) {
    // The result code tells the ways out apart: Accepted came through the OK command, Rejected
    // through Exit or the close box. Enter on a button clicks that button, while in the log or an
    // edit it means OK, although the dialog has no OK button.
    const std::vector<EndingKey> cases = {
        {"Enter on Exit clicks Exit", ctl::Exit, Qt::Key_Return, QDialog::Rejected},
        {"Enter in the log is the OK command", ctl::LogList, Qt::Key_Return, QDialog::Accepted},
        {"keypad Enter on an edit is the OK command", ctl::Speed, Qt::Key_Enter,
         QDialog::Accepted},
        {"Escape is the close box", ctl::PortList, Qt::Key_Escape, QDialog::Rejected},
    };
    for (const EndingKey& c : cases) {
        SCOPED_TRACE(c.what);
        // A new dialog for each case, because each case ends the one it uses.
        UpgraderDialog dialog;
        BoxScript boxes;
        boxes.Attach(dialog);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        dialog.Control(c.focusId)->setFocus();
        // Qt reports the keypad's Enter as Key_Enter with the keypad modifier and the main one as
        // Key_Return without it, so the modifier follows from the key.
        QTest::keyClick(dialog.Control(c.focusId), c.key,
                        c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_TRUE(dialog.isHidden());
        EXPECT_EQ(dialog.result(), c.result);
        EXPECT_TRUE(dialog.Closing());
        // With no job running, none of these ways out may ask for confirmation.
        EXPECT_TRUE(boxes.asked.empty());
    }
}

// The upgrade button with the focus takes Enter for itself: its first step is the question.
TEST_F(UpgraderDialogTest, EnterOnTheUpgradeButtonAsksItsQuestion) {
    UpgraderDialog dialog;
    BoxScript boxes;
    // Answering No ends the handler at its question, so the test needs no device.
    boxes.answer = false;
    boxes.Attach(dialog);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.Control(ctl::UpgradeMainUnit)->setFocus();
    QTest::keyClick(dialog.Control(ctl::UpgradeMainUnit), Qt::Key_Return);
    // Both conditions are needed: JobRunning() is also false before the handler has started, so on
    // its own it could end the wait before the question was asked.
    ASSERT_TRUE(WaitFor([&] { return !boxes.asked.empty() && !dialog.JobRunning(); }));
    // Stops here on a wrong count, since the next lines index the first entry.
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].text, "You will update firmware, are you sure?");
    EXPECT_EQ(boxes.asked[0].caption, "Update");
    EXPECT_FALSE(dialog.isHidden());
}

// Exit by a signal while a handler's question is open: the box closes as No, the handler
// ends and the program with it.
TEST_F(UpgraderDialogTest, ExitWhileAQuestionIsOpenClosesItAndEnds) {
    // No BoxScript is attached here: the test needs a real QMessageBox on the screen, to see that
    // Exit closes it.
    UpgraderDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    bool sawQuestion = false;
    // Exit has to come from a timer, because a modal box may hold the test inside its own event
    // loop, where only events still run.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr && box->isVisible()) {
            sawQuestion = box->text() == QStringLiteral("You will update firmware, are you sure?");
            // Stopped before Exit is sent, so that a tick during the closing cannot send the
            // command a second time.
            poll.stop();
            dialog.OnCommand(ctl::Exit);
        }
    });
    poll.start();
    // Should Exit leave the box open, this closes it, so that the test fails, not hangs.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box->reject();
        }
    });
    // Shorter than the 30 seconds of the wait below, so the guard gets its turn before that wait
    // gives up.
    guard.start(20000);
    dialog.OnCommand(ctl::UpgradeMainUnit);
    ASSERT_TRUE(WaitFor([&] { return dialog.isHidden(); }, 30000));
    EXPECT_TRUE(sawQuestion);
    EXPECT_FALSE(dialog.JobRunning());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // An empty log shows that the handler went no further than its question.
    EXPECT_EQ(dialog.LogList()->count(), 0);
}

TEST_F(UpgraderDialogTest, TheOkCommandReadsTheControlsBackBeforeItEnds) {
    UpgraderDialog dialog;
    // Written straight into the controls, with values unlike the initial "0", so the getters can
    // return them only after the controls have been read back.
    qobject_cast<QLineEdit*>(dialog.Control(ctl::TotalBlocks))->setText(QStringLiteral("77"));
    qobject_cast<QLineEdit*>(dialog.Control(ctl::WrittenBlocks))->setText(QStringLiteral("12"));
    qobject_cast<QLabel*>(dialog.Control(ctl::Percent))->setText(QStringLiteral("100%xyz"));
    // Sent as a command because no OK button exists to click. The dialog need not be shown for
    // this.
    dialog.OnCommand(ctl::Ok);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.TotalBlocksText(), "77");
    EXPECT_EQ(dialog.State().writtenBlocksText.Get(), "12");
    // The percent text is bound with a limit of 5 characters.
    EXPECT_EQ(dialog.State().percentText.Get(), "100%x");
}

TEST_F(UpgraderDialogTest, ContextMenuOffersTheAboutBoxAndTheMcuUpdate) {
    UpgraderDialog dialog;
    // The caller owns the menu even though the dialog is its parent. Declared after the dialog, it
    // is deleted first and leaves the parent's child list, so it is not deleted twice.
    std::unique_ptr<QMenu> menu(dialog.CreateContextMenu(&dialog));
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text().toStdString(), "About...");
    EXPECT_EQ(menu->actions()[1]->text().toStdString(), "Update MCU...");
    EXPECT_EQ(menu->actions()[1]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+M")));
}

// Both ways of sending command 1025 reach its handler: its first step is the question.
TEST_F(UpgraderDialogTest, CommandTenTwentyFiveComesFromTheMenuAndTheShortcut) {
    struct Way {
        const char* what;
        std::function<void(UpgraderDialog&)> send;
    };
    const std::vector<Way> ways = {
        {"context menu",
         [](UpgraderDialog& dialog) {
             std::unique_ptr<QMenu> menu(dialog.CreateContextMenu(&dialog));
             // Triggers the action without popping the menu up, since an open menu would wait for
             // input. Entry 1 is the MCU update, as the test above fixes.
             menu->actions()[1]->trigger();
         }},
        {"Ctrl+Shift+M",
         [](UpgraderDialog& dialog) {
             // Sent to the dialog and not to the control with the focus, so the shortcut has to
             // work for the window as a whole.
             QTest::keyClick(&dialog, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        UpgraderDialog dialog;
        BoxScript boxes;
        boxes.answer = false;  // No: the handler ends there
        boxes.Attach(dialog);
        dialog.show();
        // Qt matches a window's shortcuts only while that window is active, so the second way
        // depends on this.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        way.send(dialog);
        ASSERT_TRUE(WaitFor([&] { return !boxes.asked.empty() && !dialog.JobRunning(); }));
        ASSERT_EQ(boxes.asked.size(), 1u);
        EXPECT_EQ(boxes.asked[0].text, "You will update mcu ,are you sure?");
        EXPECT_EQ(boxes.asked[0].caption, "Update MCU");
        EXPECT_TRUE(boxes.asked[0].yesNo);
        EXPECT_FALSE(dialog.isHidden());
        // After a No the handler must leave no trace in the log.
        EXPECT_EQ(dialog.LogList()->count(), 0);
    }
}

// ---- About box -----------------------------------------------------------------------

struct SeenAbout {
    bool shown = false;
    std::string caption, version, ok;
    // Starts at the value the test rejects, as do shown and okIsDefault, so a look at the box that
    // never happened cannot pass for a good one.
    bool hasPurpose = true;
    bool okIsDefault = false;
    QSize size, expectedSize;
    QPoint okPos, expectedOkPos;
};

// Call this before opening the box, because opening it blocks until it is closed. The zero timer
// then fires inside the box's own event loop, reads the box and closes it. The result is held by
// reference and must live until that has happened.
void CloseAboutBoxWhenShown(SeenAbout& seen) {
    QTimer::singleShot(0, [&seen] {
        auto* about = qobject_cast<dialogs::AboutDialog*>(QApplication::activeModalWidget());
        // Leaves shown at false, which the caller's assertion then reports.
        if (about == nullptr) {
            return;
        }
        seen.shown = true;
        seen.caption = about->windowTitle().toStdString();
        seen.version = Text(about->findChild<QLabel*>(QStringLiteral("aboutVersion")));
        seen.hasPurpose = about->findChild<QLabel*>(QStringLiteral("aboutPurpose")) != nullptr;
        seen.ok = about->OkButton()->text().toStdString();
        seen.okIsDefault = about->OkButton()->isDefault();
        // The box is measured with its own font, so the expected size and position are worked out
        // here, while the box still exists.
        const DialogUnits units(about->font());
        seen.size = about->size();
        seen.expectedSize = units.Size(253, 46);
        seen.okPos = about->OkButton()->pos();
        seen.expectedOkPos = units.Rect(195, 7, 50, 14).topLeft();
        // Must come last: the click ends the box, and after that its widgets may be gone.
        about->OkButton()->click();
    });
}

TEST_F(UpgraderDialogTest, AboutBoxFromTheMenuAndFromF1) {
    const std::vector<std::pair<const char*, std::function<void(UpgraderDialog&)>>> ways = {
        {"menu",
         [](UpgraderDialog& dialog) {
             std::unique_ptr<QMenu> menu(dialog.CreateContextMenu(&dialog));
             menu->actions()[0]->trigger();
         }},
        {"F1", [](UpgraderDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_F1); }},
    };
    for (const auto& [what, open] : ways) {
        SCOPED_TRACE(what);
        UpgraderDialog dialog;
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        SeenAbout seen;
        CloseAboutBoxWhenShown(seen);
        open(dialog);
        // If no box was seen the other fields are only their start values, so there is no point in
        // comparing them.
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(seen.caption, "About");
        EXPECT_EQ(seen.version, "Tavrix Vexa Main Unit Upgrader 1.0");
        EXPECT_FALSE(seen.hasPurpose);
        EXPECT_EQ(seen.ok, "OK");
        EXPECT_TRUE(seen.okIsDefault);
        EXPECT_EQ(seen.size, seen.expectedSize);
        EXPECT_EQ(seen.okPos, seen.expectedOkPos);
        // Closing the about box must end only that box; the dialog stays open and is not on its
        // way out.
        EXPECT_FALSE(dialog.isHidden());
        EXPECT_FALSE(dialog.Closing());
    }
}

// ---- Timer handler -------------------------------------------------------------------

struct FigureCase {
    const char* what;
    // How long ago programming began, counted back from the moment the case is set up.
    uint32_t elapsedMs;
    uint32_t written, total;
    const char* elapsed;
    const char* speed;
    const char* remaining;
};

TEST_F(UpgraderDialogTest, ProgramTimerShowsElapsedSpeedAndRemainingTime) {
    // Speeds are whole blocks per second, rounded down, and the time left is the remaining blocks
    // divided by that speed. First row: 450 / 90 = 5, then 550 / 5 = 110 s, shown as 01:50. Third
    // row: 1190 / 600 gives 1, a speed at which no time left is shown. Sixth row: 20 / 10 = 2,
    // then 15000 / 2 = 7500 s, shown as 2:05:00. The hours appear only once there is at least one.
    const std::vector<FigureCase> cases = {
        {"90 s, 450 of 1000", 90000, 450, 1000, "01:30", "5 Blocks/Sec", "01:50"},
        {"first tick: speed not yet known", 1000, 40, 1000, "00:01", "0 Blocks/Sec", "00:00"},
        {"speed of one block a second: no remaining time", 600000, 1190, 1200, "10:00",
         "1 Blocks/Sec", "00:00"},
        {"a speed above 255 is shown as it is", 10000, 3000, 6000, "00:10", "300 Blocks/Sec",
         "00:10"},
        {"100 minutes of programming", 6000000, 12000, 15000, "1:40:00", "2 Blocks/Sec",
         "25:00"},
        {"two hours and five minutes to go", 10000, 20, 15020, "00:10", "2 Blocks/Sec",
         "2:05:00"},
        {"written beyond the total keeps the remaining time", 4000, 900, 800, "00:04",
         "225 Blocks/Sec", "00:00"},
    };
    for (const FigureCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new dialog per case matters here: where the time left is not worked out, the text
        // stays as it was, and that must be the initial 00:00 and not the previous row's figure.
        UpgraderDialog dialog;
        UpgradeState& state = dialog.State();
        state.totalBlocks = c.total;
        state.writtenBlocks = c.written;
        // Moves the start into the past instead of waiting. The few milliseconds until the tick do
        // not show, because the figures are in whole seconds.
        state.programStartMs = platform::TickMs() - c.elapsedMs;
        state.progressPhase = ProgressPhase::Programming;
        dialog.OnTimer(ProgramTimer);
        EXPECT_EQ(dialog.ElapsedText(), c.elapsed);
        EXPECT_EQ(dialog.SpeedText(), c.speed);
        EXPECT_EQ(dialog.RemainingText(), c.remaining);
        // The same figures are read from the widgets as well, to catch a text that was worked out
        // but never put on the screen.
        EXPECT_EQ(Text(dialog.Control(ctl::Elapsed)), c.elapsed);
        EXPECT_EQ(Text(dialog.Control(ctl::Speed)), c.speed);
        EXPECT_EQ(Text(dialog.Control(ctl::Remaining)), c.remaining);
        // A tick during programming only refreshes the figures; the phase must stay as the job set
        // it.
        EXPECT_EQ(state.progressPhase.load(), ProgressPhase::Programming);
    }
}

TEST_F(UpgraderDialogTest, EraseTimerCountsUpToAHundredAndStaysThere) {
    UpgraderDialog dialog;
    // Goes 50 ticks past the hundred, to show that the count stops there and neither runs on nor
    // starts over.
    for (int tick = 0; tick < 150; ++tick) {
        dialog.OnTimer(EraseTimer);
        // The first tick already shows 1%, so the count goes up before it is displayed.
        if (tick == 0) {
            EXPECT_EQ(Text(dialog.Control(ctl::Percent)), "1%");
            EXPECT_EQ(dialog.ProgressBar()->value(), 1);
        }
    }
    EXPECT_EQ(dialog.State().erasePercent.load(), 100);
    EXPECT_EQ(Text(dialog.Control(ctl::Percent)), "100%");
    EXPECT_EQ(dialog.ProgressBar()->value(), 100);
}

// The job sets its outcome, then the phase; the tick that sees the phase shows the end
// the outcome says.
struct EndCase {
    const char* what;
    outcome::Kind ended;
    ProgressPhase phase;
    std::vector<std::string> boxes;
    // How many sounds the run may ask for over all ticks of the case.
    unsigned sounds;
};

TEST_F(UpgraderDialogTest, TheEndOfARunIsShownOnceByTheNextTick) {
    // The sound goes with the Finished phase, confirmed or not, while both failures share one box
    // and stay silent. The last row checks that an idle tick does nothing.
    const std::vector<EndCase> cases = {
        {"success", outcome::Kind::Finished, ProgressPhase::Finished, {"Update success"}, 1},
        // Not confirmed by the device: the same box; the log's warning line says the rest.
        {"unverified", outcome::Kind::Unverified, ProgressPhase::Finished, {"Update success"}, 1},
        {"verify fail", outcome::Kind::VerifyFail, ProgressPhase::Failed,
         {"Update failed, please retry"}, 0},
        {"write fail", outcome::Kind::WriteFail, ProgressPhase::Failed,
         {"Update failed, please retry"}, 0},
        {"nothing to show", outcome::Kind::None, ProgressPhase::Idle, {}, 0},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.what);
        UpgraderDialog dialog;
        BoxScript boxes;
        // Starts at a phase that no row uses, so Idle can be found here later only if the handler
        // really saw it.
        ProgressPhase phaseInBox = ProgressPhase::Programming;
        dialog.SetMessageBoxHandler([&](const MessageBoxRequest& request) {
            // The phase is back at Idle before the box opens.
            phaseInBox = dialog.State().progressPhase;
            boxes.asked.push_back(request);
            return true;
        });
        // The count runs on for the whole process and earlier rows have added to it, so only the
        // difference is compared.
        const unsigned soundsBefore = platform::SoundRequests();
        if (c.ended != outcome::Kind::None) dialog.State().outcome.Set(c.ended);
        dialog.State().progressPhase = c.phase;
        // The first tick shows the end; the other two must find the phase at Idle and add neither
        // a box nor a sound. Were the phase still set while the box is open, a tick arriving then
        // could open a second one.
        for (int tick = 0; tick < 3; ++tick) {
            dialog.OnTimer(ProgramTimer);
        }
        EXPECT_EQ(boxes.Texts(), c.boxes);
        EXPECT_EQ(platform::SoundRequests() - soundsBefore, c.sounds);
        EXPECT_EQ(dialog.State().progressPhase.load(), ProgressPhase::Idle);
        if (!boxes.asked.empty()) {
            EXPECT_EQ(phaseInBox, ProgressPhase::Idle);
            EXPECT_EQ(boxes.asked[0].caption, UpgraderDialog::ProgramName());
            // The end is a plain notice to acknowledge, not a question.
            EXPECT_FALSE(boxes.asked[0].yesNo);
        }
    }
}

TEST_F(UpgraderDialogTest, MessageBoxCaptionIsTheProgramsFileName) {
    // The name is the last part of the path without its extension; the second path has no
    // extension, and its name must come through whole.
    sim::SetProgramPath("/opt/tools/vexa-upgrader.bin");
    EXPECT_EQ(UpgraderDialog::ProgramName(), "vexa-upgrader");
    sim::SetProgramPath("/opt/tools/upgrade");
    EXPECT_EQ(UpgraderDialog::ProgramName(), "upgrade");
    // A failed EXPECT does not stop the test, so this line runs in either case and neither made-up
    // path is left for later tests.
    sim::SetProgramPath("");
}

}  // namespace
}  // namespace upgrader
