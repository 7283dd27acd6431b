// Port discovery and the connection to the main unit: either it announces itself at 9600
// baud, or it is asked at 2400 baud to move to 9600.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/PortList.h"
#include "upgrader/job/Upgrader.h"

namespace upgrader {

inline constexpr int kUpgraderComPorts = 20;  // COM0 to COM19

inline constexpr const char* kNoSerialInterface = "Can't find serial interface!";
inline constexpr const char* kCannotOpenPort = "Can not open serial port";
inline constexpr const char* kWasOpened = " was opened!";
inline constexpr const char* kBanner = "YSJ";
inline constexpr const char* kBaudRequest = "BDR96\r";
inline constexpr const char* kBaudAck = "(ACK";

inline constexpr uint32_t kBootBaud = 9600;
inline constexpr uint32_t kRequestBaud = 2400;
inline constexpr uint32_t kListenMs = 10000;
inline constexpr uint32_t kReopenWaitMs = 200;
inline constexpr int kBaudRequestAttempts = 10;
inline constexpr uint32_t kBaudReplyMs = 2000;
inline constexpr std::size_t kConnectBufferSize = 128;

// The ports COM0..COM19 that exist and can be opened now, ascending. details, when given,
// also gets the ports that exist but were refused, and the hint for an empty list.
std::vector<std::string> DiscoverPorts(platform::PortDiscovery* details = nullptr);

// Listens on an open port, up to kListenMs, for the main unit's announcement: a line
// holding "YSJ" (a production station also starts a board on it).
bool HeardBanner(SerialPort& port);

// Opens the port selected in the dialog and leaves it open at 9600 baud with the device
// listening, or closed after telling the user. A port that is open with the unit's
// announcement already heard on it (state.portAnnounced) is taken as it stands.
void ConnectDevice(Upgrader& upgrader);

}  // namespace upgrader
