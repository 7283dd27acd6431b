#include "tests/dialogs/DialogTestSupport.h"

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <sstream>

#include "platform/ComMap.h"

namespace dialogs::test {

bool WaitFor(const std::function<bool()>& done, int deadlineMs) {
    QDeadlineTimer deadline(deadlineMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return done();
        }
        // Handles what has arrived, then waits a moment for more (as QTRY_VERIFY does).
        QTest::qWait(2);
    }
    return true;
}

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
        changes_.push_back(widget_->isEnabled());
    }
    return false;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace dialogs::test
