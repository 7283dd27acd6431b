/*
 * Helpers that the dialog tests call on the UI thread, each usable by itself. Waiting works by
 * pumping Qt's event loop between checks of a condition, so queued events and timers run
 * meanwhile. The port map travels through the process environment, so it has to be set before the
 * code that looks up ports runs. The control check walks the template's controls and the expected
 * ones in step and reads captions through the same text helper that tests can call directly.
 */
#include "tests/dialogs/DialogTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <sstream>

#include "platform/ComMap.h"

namespace dialogs::test {

// The condition is checked before the loop runs, so one that already holds returns without
// handling any event. A condition that is never true turns this into a plain run of the loop for
// deadlineMs.
bool WaitFor(const std::function<bool()>& done, int deadlineMs) {
    QDeadlineTimer deadline(deadlineMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            // One last check, since the condition may have come true during the final wait.
            return done();
        }
        // Handles what has arrived, then waits a moment for more (as QTRY_VERIFY does).
        QTest::qWait(2);
    }
    return true;
}

// With {{3, "/dev/pts/4"}} the map reads "COM0=,COM1=,COM2=,COM3=/dev/pts/4,COM4=,..." up to
// kComPortCount - 1. If a number is given twice the last path wins; a number outside the range is
// dropped.
void MapPorts(const std::vector<std::pair<int, std::string>>& ports) {
    std::string map;
    for (int n = 0; n < platform::kComPortCount; ++n) {
        std::string device;
        for (const auto& [number, path] : ports) {
            if (number == n) {
                device = path;
            }
        }
        map += (n == 0 ? "" : ",") + std::string("COM") + std::to_string(n) + "=" + device;
    }
    setenv("SERIAL_COM_MAP", map.c_str(), 1);
}

std::vector<std::string> ListLines(const QListWidget* list) {
    std::vector<std::string> lines;
    for (int row = 0; row < list->count(); ++row) {
        lines.push_back(list->item(row)->text().toStdString());
    }
    return lines;
}

// Gives an empty string for other kinds of widget, a group box among them, which is why
// ExpectTemplateControls reads a box's title itself.
std::string Text(const QWidget* widget) {
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        return edit->text().toStdString();
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->text().toStdString();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        return button->text().toStdString();
    }
    return {};
}

EnabledRecorder::EnabledRecorder(QWidget* widget) : widget_(widget) {
    widget->installEventFilter(this);
}

bool EnabledRecorder::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget_ && event->type() == QEvent::EnabledChange) {
        // Qt sends EnabledChange after the switch, so this is the new state.
        changes_.push_back(widget_->isEnabled());
    }
    // False passes the event on, so the widget still reacts to it.
    return false;
}

// "a\n\nb\n" gives "a", "" and "b": a final line end adds no empty line, and an empty text gives
// no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

void ExpectTemplateControls(const std::vector<TemplateControl>& controls,
                            const std::vector<ExpectedControl>& expected,
                            const std::function<QWidget*(int)>& control) {
    // Guards the indexing below. A failed ASSERT leaves only this function; the calling test goes
    // on.
    ASSERT_EQ(controls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ExpectedControl& want = expected[i];
        const TemplateControl& have = controls[i];
        SCOPED_TRACE("control " + std::to_string(i) + " \"" + want.text + "\" id " +
                     std::to_string(want.id));
        ASSERT_NE(have.widget, nullptr);
        EXPECT_EQ(have.id, want.id);
        EXPECT_STREQ(have.widget->metaObject()->className(), want.className);
        if (auto* box = qobject_cast<QGroupBox*>(have.widget)) {
            EXPECT_EQ(box->title().toStdString(), want.text);
        } else {
            EXPECT_EQ(Text(have.widget), want.text);
        }
        // isHidden() rather than isVisible(): a child of a dialog that was never shown is not
        // visible, yet counts as hidden only if it was hidden itself.
        EXPECT_EQ(!have.widget->isHidden(), want.visible);
        EXPECT_EQ(have.widget->isEnabled(), want.enabled);
        if (want.id != -1) {
            EXPECT_EQ(control(want.id), have.widget);
            EXPECT_EQ(have.widget->objectName().toStdString(), "ctl" + std::to_string(want.id));
        }
        if (auto* edit = qobject_cast<QLineEdit*>(have.widget)) {
            EXPECT_TRUE(edit->isReadOnly());
        }
    }
}

}  // namespace dialogs::test
