/*
 * Runs one upgrader against a simulated main unit and answers questions about what was recorded.
 * The constructor puts the MCU bootloader behind the unit; a test then runs the whole command, or
 * only connects and loads an image. The remaining helpers work from the recorded commands, timer
 * calls and log lines.
 */
#include "tests/upgrader/mcu/McuRig.h"

#include "upgrader/bootloader/ImageInfo.h"
#include "upgrader/commands/UpdateMcu.h"
#include "upgrader/serial/Connect.h"

namespace upgrader::testing {

McuRig::McuRig(std::shared_ptr<sim::McuBootloaderBase> deviceIn, sim::MainUnit::Options unitOptions)
    : device(std::move(deviceIn)), main(std::move(unitOptions)) {
    main.unit->SetMcuBootloader(device);
}

void McuRig::UpdateMcu() {
    OnUpdateMcu(upgrader, runner);
    // The job runs on the runner's thread, so joining lets the caller read the results once it has
    // ended.
    runner.Join();
}

bool McuRig::ConnectFor(const std::string& imageName) {
    state.jobKind = JobKind::UpdateMcu;
    ConnectDevice(upgrader);
    if (!port.IsOpen()) return false;
    ImagePathFor(state, imageName);
    LoadImageInfo(upgrader);
    return state.imageLoaded.load();
}

std::size_t McuRig::Heard(const std::string& bytes) const {
    std::size_t count = 0;
    for (const std::string& command : main.Heard()) count += command == bytes;
    return count;
}

std::size_t McuRig::HeardBeginning(const std::string& prefix) const {
    std::size_t count = 0;
    for (const std::string& command : main.Heard()) count += command.rfind(prefix, 0) == 0;
    return count;
}

bool McuRig::TimerRunning(int id) const {
    bool running = false;
    // The trailing space keeps id 1 from matching a start of timer 12; the last matching call
    // decides.
    const std::string start = "start " + std::to_string(id) + " ";
    const std::string stop = "stop " + std::to_string(id);
    for (const std::string& call : ops.Calls()) {
        if (call.rfind(start, 0) == 0) running = true;
        if (call == stop) running = false;
    }
    return running;
}

std::vector<std::string> McuRig::PathLines(const std::string& imageName) const {
    return PathLog(folder.PathOf(imageName));
}

std::vector<std::string> Tail(const std::vector<std::string>& log, std::size_t count) {
    // With a count above the log's size the unsigned subtraction would wrap, so the whole log is
    // returned.
    const std::size_t from = log.size() > count ? log.size() - count : 0;
    return std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(from), log.end());
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace upgrader::testing
