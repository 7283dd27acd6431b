// What the tests of both dialog programs share: waiting on the event loop, the port map
// that puts simulated devices behind COM names, reading a control's text, watching a
// widget's enabled state. (tests/support's ImageFolder stands for the program's folder.)
#pragma once

#include <QObject>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/TemplateLayout.h"

class QListWidget;
class QWidget;

namespace dialogs::test {

// Runs the event loop until done() holds or a generous deadline passes (a guard against a
// hang, not a measure of speed). Returns done().
bool WaitFor(const std::function<bool()>& done, int deadlineMs = 60000);

// SERIAL_COM_MAP with every COM name taken away except those given.
void MapPorts(const std::vector<std::pair<int, std::string>>& ports);

// A list's lines, top line first.
std::vector<std::string> ListLines(const QListWidget* list);
std::string Text(const QWidget* widget);

// Records the changes of a widget's enabled state, as they happen.
class EnabledRecorder : public QObject {
  public:
    explicit EnabledRecorder(QWidget* widget);
    const std::vector<bool>& Changes() const { return changes_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* widget_;
    std::vector<bool> changes_;
};

// One control of a dialog's template as it must stand after the dialog's start.
struct ExpectedControl {
    int id;  // -1: a control without an id
    const char* className;
    const char* text;  // a group box's title, a button's caption, an edit's content, ...
    bool visible = true;
    bool enabled = true;
};
// The template's controls against expected, in order: the widget's class, its id, and
// for a control with an id the dialog's lookup (control) and its object name "ctl<id>",
// its text, visibility and enabled state, and every edit read-only.
void ExpectTemplateControls(const std::vector<TemplateControl>& controls,
                            const std::vector<ExpectedControl>& expected,
                            const std::function<QWidget*(int)>& control);

// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

}  // namespace dialogs::test
