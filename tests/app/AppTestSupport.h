// What the flasher's dialog tests share beyond the tests of both dialog programs: the log
// and a simulated inverter behind COM1.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kestrune/app/KestruneDlg.h"
#include "sim/Bootloaders.h"
#include "sim/Inverter.h"
#include "sim/Simulator.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/support/ImageFiles.h"

namespace kestrune::apptest {

using dialogs::test::EnabledRecorder;
using dialogs::test::Lines;
using dialogs::test::MapPorts;
using dialogs::test::Text;
using dialogs::test::WaitFor;

// The log list, top line first.
std::vector<std::string> LogLines(const MainDialog& dialog);

// A temporary folder that the flasher takes for its own while it lives.
class ProgramFolder : public testsupport::ImageFolder {
  public:
    ProgramFolder() : testsupport::ImageFolder("kestrune") {}
    // Writes text as it is.
    void Write(const std::string& name, const std::string& text) const {
        testsupport::ImageFolder::Write(name, {text}, "");
    }
};

// A running inverter behind COM1, with an optional bootloader, and the message boxes that
// the dialog would show answered by a script.
struct SimulatedPort {
    explicit SimulatedPort(std::shared_ptr<sim::LineHandler> bootloader = nullptr);
    std::shared_ptr<sim::Inverter> inverter;
    sim::Simulator simulator;
};

}  // namespace kestrune::apptest
