#include "upgrader/serial/Connect.h"

#include <cstring>
#include <string_view>

#include "image/StartsWith.h"
#include "platform/Clock.h"
#include "platform/ComMap.h"
#include "platform/Diagnostics.h"
#include "platform/PortList.h"
#include "platform/ShutdownRequest.h"
#include "upgrader/serial/Serial.h"

namespace upgrader {
namespace {

using image::StartsWith;

bool Open8N1(SerialPort& port, const std::string& name, uint32_t baud) {
    if (port.Open(name, baud, kEightDataBits, kNoParity, kOneStopBit)) return true;
    platform::DebugOutput(port.LastError());
    return false;
}

}  // namespace

// A main unit whose bootloader runs announces itself with a line holding "YSJ". The
// whole line is searched, zero bytes and all: a glitch may put a NUL before the word.
bool HeardBanner(SerialPort& port) {
    char line[kConnectBufferSize];
    const int length = port.ReadLine(line, sizeof line, kListenMs);
    return length > 0 && std::string_view(line, static_cast<std::size_t>(length)).find(kBanner) !=
                             std::string_view::npos;
}

namespace {

bool ListenForBanner(SerialPort& port, DialogOps& dialog) {
    dialog.Waiting("waiting for the unit's announcement", kListenMs, 0, 0);
    return HeardBanner(port);
}

// A running main unit is asked at 2400 baud to move to 9600. An acknowledgement ends the
// attempts, whether or not the port then reopens at the new rate.
bool AskForBootRate(SerialPort& port, const std::string& name, DialogOps& dialog) {
    port.Close();
    platform::SleepMs(kReopenWaitMs);
    if (!Open8N1(port, name, kRequestBaud)) return false;
    for (int attempt = 0; attempt < kBaudRequestAttempts; ++attempt) {
        if (platform::ShutdownRequested()) return false;
        dialog.Waiting("asking the unit to switch to 9600", kBaudReplyMs, attempt + 1,
                       kBaudRequestAttempts);
        if (!port.Write(kBaudRequest, std::strlen(kBaudRequest))) continue;
        char reply[kConnectBufferSize];
        const int length = port.ReadLine(reply, sizeof reply, kBaudReplyMs);
        if (length > 0 && StartsWith(reply, kBaudAck)) {
            port.Close();
            platform::SleepMs(kReopenWaitMs);
            return Open8N1(port, name, kBootBaud);
        }
    }
    return false;
}

}  // namespace

std::vector<std::string> DiscoverPorts(platform::PortDiscovery* details) {
    platform::PortDiscovery found = platform::DiscoverComPorts(kUpgraderComPorts);
    std::vector<std::string> ports;
    for (const platform::PortInfo& port : found.usable) ports.push_back(port.comName);
    if (details != nullptr) *details = std::move(found);
    return ports;
}

void ConnectDevice(Upgrader& upgrader) {
    DialogOps& dialog = upgrader.dialog;
    SerialPort& port = upgrader.serialPort;
    const std::string name = dialog.SelectedPort();
    if (name.empty()) {
        upgrader.state.outcome.Set(outcome::Kind::PortRefused);
        dialog.MessageBox(kNoSerialInterface, "");
        return;
    }
    if (upgrader.state.portAnnounced.exchange(false) && port.IsOpen() && !port.Lost()) {
        dialog.LogLine(name + kWasOpened);
        return;
    }
    if (port.IsOpen()) port.Close();

    const bool opened = Open8N1(port, name, kBootBaud);
    const bool connected =
        opened && (ListenForBanner(port, dialog) || AskForBootRate(port, name, dialog));
    if (!connected) {
        // A port that opened and stayed (open at 2400 baud after the requests) heard no
        // unit: the unit does not answer. One that would not open, not again at the new
        // rate, or that went away, is the port's fault.
        const bool unitSilent = opened && port.IsOpen() && !port.Lost();
        runs::TellCause(upgrader.state, unitSilent ? "no answer to the rate request"
                                        : port.Lost() ? "the port vanished while connecting"
                                        : opened      ? "the port would not open at 9600 baud"
                                                      : "the port would not open");
        FailJob(upgrader.state,
                unitSilent ? outcome::Kind::NoAnswer : outcome::Kind::PortRefused);
        dialog.MessageBox(kCannotOpenPort, "");
        port.Close();
        return;
    }
    dialog.LogLine(name + kWasOpened);
}

}  // namespace upgrader
