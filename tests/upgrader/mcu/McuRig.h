// One upgrader against one simulated main unit with an MCU bootloader behind it, and a
// folder that stands for the program's folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/MainUnitMcu.h"
#include "tests/support/ImageFiles.h"
#include "tests/upgrader/UpgraderTestKit.h"

namespace upgrader::testing {

struct McuRig {
    explicit McuRig(std::shared_ptr<sim::McuBootloaderBase> device,
                    sim::MainUnit::Options unitOptions = OneBanner());

    // Command 1025 and the job it starts, to its end.
    void UpdateMcu();
    // The port opened as command 1025 opens it, with the job kind and the image set, for
    // tests that run one step on their own thread.
    bool ConnectFor(const std::string& imageName);

    // How many commands heard were exactly these bytes, or began with prefix.
    std::size_t Heard(const std::string& bytes) const;
    std::size_t HeardBeginning(const std::string& prefix) const;
    // The dialog timer's last call was a start.
    bool TimerRunning(int id) const;
    std::vector<std::string> Log() const { return main.ops.Log(); }
    std::vector<std::string> Boxes() const { return main.ops.Boxes(); }
    // The log lines that show an image's path, oldest first.
    std::vector<std::string> PathLines(const std::string& imageName) const;

    testsupport::ImageFolder folder{"vexa-upgrader"};
    std::shared_ptr<sim::McuBootloaderBase> device;
    MainUnitRig main;  // its job thread is joined before anything it uses goes
    UpgradeState& state = main.state;
    RecordingOps& ops = main.ops;
    SerialPort& port = main.port;
    Upgrader& upgrader = main.upgrader;
    runs::JobThread& runner = main.runner;
};

// The last count lines of a log.
std::vector<std::string> Tail(const std::vector<std::string>& log, std::size_t count);
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b);

}  // namespace upgrader::testing
