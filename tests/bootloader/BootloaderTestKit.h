// What the bootloader tests share: image files written into a folder of their own that
// the flasher takes for its program folder, an inverter with one of the simulated
// bootloaders behind it, and a check of the log lines in the order they were written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kestrune/job/JobState.h"
#include "sim/Bootloaders.h"
#include "sim/Device.h"
#include "sim/Inverter.h"
#include "tests/serial/TestDialog.h"
#include "tests/support/ImageFiles.h"

namespace kestrune::testing {

using testsupport::CompareLog;
using testsupport::ImageFolder;
using testsupport::IntelRecord;
using testsupport::S2Record;

// An Intel image of the given number of lines: 16-byte data records, an extended address
// record at addressLine, a 2-byte record at address 7FFE at verifyLine (0: none), and the
// end record as the last line.
std::vector<std::string> IntelImage(int lines, int verifyLine = 0, int addressLine = 5);

// A module image: S0 header, one 16-byte S2 record per address, S8 end record.
std::vector<std::string> ModuleImage(const std::vector<uint32_t>& addresses);

// The running inverter with a bootloader behind it. The MCU bootloader listens at 9600
// after the inverter's 19200 switch (the flasher follows "^S008BAUD192" with 9600), so an
// MCU target reports that rate once the switch is through.
std::shared_ptr<sim::Device> InverterWith(std::shared_ptr<sim::Bootloader> bootloader);

// One flasher against one simulated target: the port name, baud index 1 (" 9600") and
// the baud switch chosen, jobKind set.
struct Target {
    Target(std::shared_ptr<sim::Bootloader> bootloaderIn, JobKind kind);

    std::shared_ptr<sim::Bootloader> bootloader;
    SimLink rig;
    // The log, oldest line first.
    std::vector<std::string> Log() const;
    // The device's lines, 1..n, as held.
    std::vector<std::string> Held() const;
};

// Expected log lines: "#" stands for a decimal number, "<path>" for the lines that show
// an image path (PathLines).
std::vector<std::string> Expand(const std::vector<std::string>& expected,
                                const std::string& imagePath);
// The lines that PrepareImage shows for a path, oldest first.
std::vector<std::string> PathLines(const std::string& path);

// The sub-range of lines numbered first..last (1-based, inclusive).
std::vector<std::string> Lines(const std::vector<std::string>& all, int first, int last);

}  // namespace kestrune::testing
