// A simulated Modbus slave on a pseudo-terminal with the flasher's link opened on it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/ModbusSlave.h"
#include "tests/serial/TestDialog.h"
#include "tests/service/ServiceTestSupport.h"

namespace kestrune::testing {

// Puts a simulated Modbus slave on a pty, opens the flasher's link to it, and gives tests readable
// views of the log and of the requests. Start has to run before the accessors, as slave and line
// are null until then. TearDown drops the link but keeps the slave.
class SlaveOnTheLine : public ::testing::Test {
  protected:
    void Start(sim::ModbusSlave::Options options = {}) {
        slave = std::make_shared<sim::ModbusSlave>(std::move(options));
        line = std::make_unique<SimLink>(slave);
        ASSERT_TRUE(line->Open()) << "the link did not open on the simulator's pty";
    }
    void TearDown() override { line.reset(); }

    Flasher& flasher() { return line->flasher; }
    std::vector<std::string> Log() const { return Chronological(line->dialog.Log()); }
    std::vector<std::string> Heard() const { return Describe(slave->Requests()); }

    std::shared_ptr<sim::ModbusSlave> slave;
    std::unique_ptr<SimLink> line;
};

}  // namespace kestrune::testing
