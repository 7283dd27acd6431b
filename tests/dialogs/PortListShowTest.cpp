// What both dialogs show of their port discovery, on real widgets.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>
#include <cstdlib>
#include <memory>

#include "dialogs/PortListShow.h"
#include "sim/Inverter.h"
#include "sim/Simulator.h"

namespace {

// The USB identity is the same for each port built with usb set; without it, usb and byIdName keep
// their defaults, which the tooltip test relies on for its plain port.
platform::PortInfo Port(const char* com, const char* device, bool usb) {
    platform::PortInfo port;
    port.comName = com;
    port.devicePath = device;
    port.access = platform::PortAccess::Available;
    if (usb) {
        port.usb = {true, "FTDI", "FT232R USB UART", "0403", "6001", "A10KX2Q9"};
        port.byIdName = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KX2Q9-if00-port0";
    }
    return port;
}

TEST(ShowDiscoveredPorts, ListsTheUsablePortsWithTheirIdentityAndSelectsTheFirst) {
    platform::PortDiscovery found;
    found.usable = {Port("COM1", "/dev/ttyS0", false), Port("COM5", "/dev/ttyUSB0", true)};
    // Must not turn up among the choices: the count of 2 below covers the usable ports alone.
    found.refused = {Port("COM6", "/dev/ttyUSB1", false)};
    QComboBox ports;
    QListWidget log;
    dialogs::ShowDiscoveredPorts(found, ports, log);
    ASSERT_EQ(ports.count(), 2);
    EXPECT_EQ(ports.currentIndex(), 0);
    EXPECT_EQ(ports.itemText(1).toStdString(), "COM5");
    // Without a USB identity the tooltip is just the device path. With one, the maker and product,
    // the ids with the serial number, and the by-id link follow it, separated by commas.
    EXPECT_EQ(ports.itemData(0, Qt::ToolTipRole).toString().toStdString(), "/dev/ttyS0");
    EXPECT_EQ(ports.itemData(1, Qt::ToolTipRole).toString().toStdString(),
              "/dev/ttyUSB0, FTDI FT232R USB UART (0403:6001, serial A10KX2Q9), "
              "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KX2Q9-if00-port0");
    EXPECT_EQ(log.count(), 0) << "a usable port needs no hint";
}

TEST(ShowDiscoveredPorts, AnEmptyListGetsTheCureInTheLog) {
    platform::PortDiscovery found;
    found.emptyListHint = "/dev/ttyUSB0 exists but may not be opened: add the user to the dialout group";
    QComboBox ports;
    QListWidget log;
    // A line already in the log makes the order visible: the hint has to land in row 0, above it.
    log.addItem("earlier line");
    dialogs::ShowDiscoveredPorts(found, ports, log);
    EXPECT_EQ(ports.count(), 0);
    // -1 is Qt's index for no selection.
    EXPECT_EQ(ports.currentIndex(), -1);
    ASSERT_EQ(log.count(), 2);
    EXPECT_EQ(log.item(0)->text().toStdString(), found.emptyListHint) << "newest on top";
}

// A map that is nearly right is said in the log, and the port it meant is not listed with
// the table's device in its place.
TEST(ShowDiscoveredPorts, ABadComMapEntryIsLoggedAndItsPortNotListed) {
    sim::Simulator simulator(std::make_shared<sim::Inverter>());
    ASSERT_TRUE(simulator.Ok());
    // COM3 leads to the simulator's terminal, while COM4 gets a path that lacks the leading /dev/.
    std::string map = "COM3=" + simulator.SlavePath() + ",COM4=pts/1";
    // The other names are mapped to nothing, so that ports of the machine running the test cannot
    // join the list and spoil the counts.
    for (int n = 0; n < platform::kComPortCount; ++n) {
        if (n != 3 && n != 4) map += ",COM" + std::to_string(n) + "=";
    }
    setenv("SERIAL_COM_MAP", map.c_str(), 1);
    const platform::PortDiscovery found = platform::DiscoverComPorts();
    // Removed before the first check, because a failing ASSERT would return early and leave the
    // map set for later tests in this process.
    unsetenv("SERIAL_COM_MAP");
    QComboBox ports;
    QListWidget log;
    dialogs::ShowDiscoveredPorts(found, ports, log);
    ASSERT_EQ(ports.count(), 1);
    EXPECT_EQ(ports.itemText(0).toStdString(), "COM3");
    ASSERT_EQ(log.count(), 1);
    EXPECT_EQ(log.item(0)->text().toStdString(),
              "SERIAL_COM_MAP entry \"COM4=pts/1\": pts/1 is not a device path (/dev/...)");
}

}  // namespace
