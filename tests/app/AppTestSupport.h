// What the dialog tests share: waiting on the event loop, the port map that puts a
// simulated inverter behind COM1, and a folder that stands for the program's folder.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrune/app/KestruneDlg.h"
#include "sim/Bootloaders.h"
#include "sim/Inverter.h"
#include "sim/Simulator.h"

class QWidget;

namespace kestrune::apptest {

// Runs the event loop until done() holds or a generous deadline passes (a guard against a
// hang, not a measure of speed). Returns done().
bool WaitFor(const std::function<bool()>& done, int deadlineMs = 60000);

// SERIAL_COM_MAP with every COM name taken away except those given.
void MapPorts(const std::vector<std::pair<int, std::string>>& ports);

// The log list, top line first.
std::vector<std::string> LogLines(const MainDialog& dialog);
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

// A temporary folder that the flasher takes for its own while it lives.
class ProgramFolder {
  public:
    ProgramFolder();
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;
    const std::string& Path() const { return path_; }
    void Write(const std::string& name, const std::string& text) const;

  private:
    std::string path_;
};

// The lines of an image text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

// A running inverter behind COM1, with an optional bootloader, and the message boxes that
// the dialog would show answered by a script.
struct SimulatedPort {
    explicit SimulatedPort(std::shared_ptr<sim::LineHandler> bootloader = nullptr);
    std::shared_ptr<sim::Inverter> inverter;
    sim::Simulator simulator;
};

}  // namespace kestrune::apptest
