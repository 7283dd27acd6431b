// What the tests of both dialog programs share: waiting on the event loop, the port map
// that puts simulated devices behind COM names, reading a control's text, watching a
// widget's enabled state, and a folder that stands for the program's folder.
#pragma once

#include <QObject>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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

// A temporary folder that the program takes for its own while it lives: the program's
// path is the folder and programName.
class ProgramFolder {
  public:
    explicit ProgramFolder(const std::string& programName);
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;
    const std::string& Path() const { return path_; }
    void Write(const std::string& name, const std::string& text) const;

  private:
    std::string path_;
};

// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

}  // namespace dialogs::test
