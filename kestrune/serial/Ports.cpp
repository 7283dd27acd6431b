#include "kestrune/serial/Ports.h"

#include <iterator>
#include <string>

#include "image/StartsWith.h"
#include "kestrune/serial/SerialLink.h"
#include "platform/ComMap.h"
#include "platform/Diagnostics.h"

namespace kestrune {

namespace {

constexpr uint32_t kOpenBaud = 2400;
constexpr int kSwitchAttempts = 3;

constexpr const char* kWasOpened = " was opened!";
constexpr const char* kComClosed = "Com was closed";
constexpr const char* kAck = "^D006ACK";

struct BaudSwitch {
    const char* command;  // empty: nothing to say, the line stays at 2400
    uint32_t baud;
    uint32_t asked;  // the rate the command names, as the wait is shown
};

// The inverter's bootloader for the MCU runs at 9600 after the 19200 switch.
constexpr BaudSwitch kMcuSwitch = {"^S008BAUD192\r", 9600, 19200};
constexpr BaudSwitch kBaudListSwitch[] = {
    {"^S008BAUD048\r", 4800, 4800},    // " 4800"
    {"^S008BAUD096\r", 9600, 9600},    // " 9600"
    {"^S008BAUD192\r", 19200, 19200},  // "19200"
    {"^S008BAUD384\r", 38400, 38400},  // "38400"
};
constexpr BaudSwitch kNoSwitch = {"", kOpenBaud, kOpenBaud};

BaudSwitch ChooseSwitch(const JobState& job, DialogOps& dialog) {
    if (job.jobKind.load() == JobKind::UpdateMcu) return kMcuSwitch;
    const int index = dialog.BaudIndex();
    if (index >= 0 && index < static_cast<int>(std::size(kBaudListSwitch))) {
        return kBaudListSwitch[index];
    }
    return kNoSwitch;
}

}  // namespace

std::vector<std::string> DiscoverPorts(platform::PortDiscovery* details) {
    platform::PortDiscovery found = platform::DiscoverComPorts();
    std::vector<std::string> ports;
    for (const platform::PortInfo& port : found.usable) ports.push_back(port.comName);
    if (details != nullptr) *details = std::move(found);
    return ports;
}

void OpenPort(Flasher& flasher, bool negotiate) {
    SerialLink& link = flasher.link;
    DialogOps& dialog = flasher.dialog;
    platform::SerialDevice& port = link.serialPort;

    if (port.IsOpen()) port.Close();
    // The program is ending: a job that is only starting opens nothing.
    if (link.Stopped()) return;

    const std::string portName = dialog.PortName();
    if (port.Open(portName, kOpenBaud) != 0) {
        platform::DebugOutput(port.LastError());
        dialog.MessageBox(kCannotOpen);
        return;
    }
    link.ForgetRest();
    if (port.Setup(kOpenBaud) != 0) {
        port.Close();
        dialog.LogError(kSetupFail);
        return;
    }
    if (!negotiate) return;

    const BaudSwitch baudSwitch = ChooseSwitch(flasher.job, dialog);
    // With no rate chosen there is nothing to tell the inverter, and nothing to wait for.
    if (baudSwitch.command[0] != '\0') {
        // An inverter still in its bootloader (a run cut short) never answers: three
        // attempts of up to 9 s each, which the front end shows as they pass.
        const std::string asking =
            "asking the inverter to switch to " + std::to_string(baudSwitch.asked);
        for (int attempt = 0; attempt < kSwitchAttempts && !link.Stopped(); ++attempt) {
            dialog.Waiting(asking, SerialLink::kWriteWaitMs + flasher.job.replyTimeoutMs.load(),
                           attempt + 1, kSwitchAttempts);
            char reply[SerialLink::kReplySize] = {};
            const std::size_t length =
                link.TransactLine(baudSwitch.command, reply, flasher.job.replyTimeoutMs);
            if (length > 0 && image::StartsWith(reply, kAck)) break;
        }
    }

    // A silent inverter may still have switched: follow it either way.
    if (port.Setup(baudSwitch.baud) != 0) {
        port.Close();
        dialog.LogError(kSetupFail);
        return;
    }
    dialog.LogLine(portName + kWasOpened);
}

void ClosePort(Flasher& flasher) {
    if (!flasher.link.serialPort.IsOpen()) return;
    flasher.link.serialPort.Close();
    flasher.dialog.LogLine(kComClosed);
}

}  // namespace kestrune
