/*
 * Reads the dialog's log for the tests and puts a simulated inverter on a pseudo-terminal behind
 * COM1.
 */
#include "tests/app/AppTestSupport.h"

#include <QListWidget>
#include <stdexcept>

namespace kestrune::apptest {

std::vector<std::string> LogLines(const MainDialog& dialog) {
    return dialogs::test::ListLines(dialog.LogList());
}

// The inverter is declared, and so built, before the simulator that takes it.
SimulatedPort::SimulatedPort(std::shared_ptr<sim::LineHandler> bootloader)
    : inverter(std::make_shared<sim::Inverter>(sim::Inverter::Options{}, std::move(bootloader))),
      simulator(inverter) {
    if (!simulator.Ok()) {
        throw std::runtime_error("cannot open a pseudo-terminal");
    }
    MapPorts({{1, simulator.SlavePath()}});
}

}  // namespace kestrune::apptest
