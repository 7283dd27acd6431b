// What a technician needs to know about the serial ports: which COM names have a device,
// whether it can be had right now (and if not, why, in plain words), and for USB adapters
// who made it and which one it is, so that a board on a production line can be traced to
// the adapter that flashed it. Both programs' dialogs and console front ends use this.
#pragma once

#include <string>
#include <vector>

#include "platform/ComMap.h"

namespace platform {

enum class PortAccess {
    Available,
    Busy,              // another program holds it
    PermissionDenied,  // the user may not open it
    Missing,           // no such device
    NotSerial,         // it opens, but it is no serial line (a ttyS without a UART)
    NotAnswering,      // it is there but fails with an I/O error: an adapter half unplugged
};

// Read from sysfs for a tty behind a USB adapter; empty fields where it has none.
struct UsbIdentity {
    bool present = false;
    std::string manufacturer;
    std::string product;
    std::string vendorId;   // four hex digits, as sysfs gives them
    std::string productId;
    std::string serial;
};

struct PortInfo {
    std::string comName;     // "COM5"; empty for a device given by its path
    std::string devicePath;  // as the table (or the user) names it
    std::string byIdName;    // its /dev/serial/by-id link, if one points at it
    UsbIdentity usb;
    PortAccess access = PortAccess::Missing;
    std::string group;  // the group that owns the device
    std::string cure;   // for PermissionDenied: what the user can do about it
    std::string holder;  // for Busy: the program that has it ("minicom (pid 1234)"), if known
};

// The process that holds the device open, as "name (pid N)", when the system tells
// (/proc shows another user's open files only to root); empty otherwise.
std::string DeviceHolder(const std::string& devicePath);

// Who may open a device, and where the user stands: what the cure for a refused open
// depends on.
struct DeviceOwnership {
    std::string path;
    std::string owner;
    std::string group;
    unsigned mode = 0;             // the permission bits (0660, ...)
    bool userListedInGroup = false;  // the group database names the user
    bool sessionHasGroup = false;    // this process runs with the group
};
// The cure for a refused open in plain words, naming the device's real group and the
// steps: join the group (which takes a new login), log in again (joined, but this session
// began before), or, when no group may open the device, a udev rule, since no group helps.
std::string PermissionCure(const DeviceOwnership& device);
// The same for a device on this machine and the user running this process.
std::string PermissionCure(const std::string& devicePath);

// Tries the device as a program would open it (exclusively, without waiting) and closes it
// again. group (if given) receives the name of the group that owns the device.
PortAccess ProbePort(const std::string& devicePath, std::string* group = nullptr);

// The identity of the tty behind devicePath (a link is followed). sysRoot and byIdFolder
// stand for /sys and /dev/serial/by-id, so that tests can lay out a tree of their own.
UsbIdentity ReadUsbIdentity(const std::string& devicePath, const std::string& sysRoot = "/sys");
std::string FindByIdName(const std::string& devicePath,
                         const std::string& byIdFolder = "/dev/serial/by-id");

// One port, by COM name or by device path: what ProbePort says and who it is.
PortInfo DescribePort(const std::string& comName, const std::string& devicePath);

// Every COM name (COM0 to COM29, ascending) whose device exists as a serial line: those
// that can be opened and those that are busy or not permitted.
std::vector<PortInfo> ListComPorts(int count = kComPortCount);

// "available", "in use by another program", "permission denied: " + the cure, ...
std::string AccessText(const PortInfo& port);
// One line for a tooltip or a listing: device path, maker and product, VID:PID, serial
// number and the by-id name, as far as they are known.
std::string IdentityText(const PortInfo& port);

// What a dialog's port discovery finds: the ports it lists, in order, and the ones that
// exist but were refused.
struct PortDiscovery {
    std::vector<PortInfo> usable;
    std::vector<PortInfo> refused;
    // When nothing is usable but a port was refused for want of permission: one line
    // naming the cure, for the dialog's log; empty otherwise.
    std::string emptyListHint;
    // A bad entry of SERIAL_COM_MAP (ComMapError), for the dialog's log; its port is not
    // listed. Empty when the map is good.
    std::string comMapError;
};

// The dialogs' discovery: lists what opens, as before, and writes the cure on the
// diagnostic output for every port that exists but may not be opened.
// count: how many COM numbers, from COM0, the program probes.
PortDiscovery DiscoverComPorts(int count = kComPortCount);

}  // namespace platform
