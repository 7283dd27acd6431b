// Ports as the technician sees them: the listing and its words, over the system's own probe
// (platform/posix/PortProbe.cpp, platform/win32/PortProbe.cpp).
#include "platform/PortList.h"

#include <cstdio>
#include <vector>

#include "platform/ComMap.h"
#include "platform/Diagnostics.h"

namespace platform {
namespace {

// Builds the COM port listing on top of DescribePort and puts each result into words.
// DiscoverComPorts calls ListComPorts, splits its ports by access into usable and refused, and
// words refusals through AccessText, which falls back on PermissionCure when a port carries no
// cure yet. Nothing is kept between calls, so each listing probes the ports afresh.
std::string ModeText(unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777u);
    return text;
}

}  // namespace

// The tests run from the most hopeless case to the ordinary one, and the last return relies on the
// earlier ones: by then the group may open the device and neither the session nor the group
// database has the user in it.
std::string PermissionCure(const DeviceOwnership& device) {
    // Both group bits, read and write, must be set: 0660 & 060 gives 060 and passes, while 0620
    // gives 020 and counts as closed to the group.
    const bool groupMayOpen = (device.mode & 060u) == 060u;
    // A device only root may open (a ttyS0 of mode 0600, say) is not cured by any group:
    // telling the user to join dialout would send them round in a circle.
    if (!groupMayOpen || device.group == "root" || device.group.empty()) {
        return device.path + " belongs to " + device.owner + ":" + device.group + " with mode " +
               ModeText(device.mode) +
               ", so no group may open it and joining dialout does not help; have it given to "
               "the dialout group with mode 0660 (a udev rule: GROUP=\"dialout\", "
               "MODE=\"0660\"), or run as its owner";
    }
    if (device.userListedInGroup && !device.sessionHasGroup) {
        return "you are in the " + device.group +
               " group, but this session began before you joined it: log out and in again";
    }
    if (device.sessionHasGroup) {
        // The group may open it and we have the group: something else (an ACL, a security
        // module) refuses, and no group change will help.
        return device.path + " is refused although this session has the " + device.group +
               " group; ask the administrator";
    }
    return "add the user to the " + device.group + " group (sudo usermod -aG " + device.group +
           " $USER), then log out and in again: the group takes effect at a new login";
}

// A count above kComPortCount is cut to it; zero or less gives an empty list.
std::vector<PortInfo> ListComPorts(int count) {
    std::vector<PortInfo> ports;
    for (int number = 0; number < count && number < kComPortCount; ++number) {
        const std::string path = ComDevicePath(number);
        if (path.empty()) continue;
        PortInfo port = DescribePort("COM" + std::to_string(number), path);
        if (port.access == PortAccess::Missing || port.access == PortAccess::NotSerial) continue;
        ports.push_back(std::move(port));
    }
    return ports;
}

std::string AccessText(const PortInfo& port) {
    switch (port.access) {
        case PortAccess::Available:
            return "available";
        case PortAccess::Busy:
            return "in use by " +
                   (port.holder.empty() ? std::string("another program") : port.holder);
        case PortAccess::PermissionDenied:
            return "permission denied: " +
                   (port.cure.empty() ? PermissionCure(port.devicePath) : port.cure);
        case PortAccess::Missing:
            return "no such device";
        case PortAccess::NotSerial:
            return "not a serial port";
        case PortAccess::NotAnswering:
            return "the device does not answer (an adapter half unplugged?)";
    }
    // Reached only by a value outside the enumerators.
    return {};
}

std::string IdentityText(const PortInfo& port) {
    std::string text = port.devicePath;
    const UsbIdentity& usb = port.usb;
    if (usb.present) {
        std::string name = usb.manufacturer;
        // The space goes in only after a manufacturer, so a product alone gets no leading blank.
        if (!usb.product.empty()) name += (name.empty() ? "" : " ") + usb.product;
        if (!name.empty()) text += ", " + name;
        text += " (" + usb.vendorId + ":" + usb.productId;
        if (!usb.serial.empty()) text += ", serial " + usb.serial;
        text += ")";
    }
    if (!port.byIdName.empty()) text += ", " + port.byIdName;
    return text;
}

PortDiscovery DiscoverComPorts(int count) {
    PortDiscovery found;
    found.comMapError = ComMapError();
    // The reference is not const so that each entry can be moved out; a moved port must not be
    // read again, hence the continue and the message built before the second move.
    for (PortInfo& port : ListComPorts(count)) {
        if (port.access == PortAccess::Available) {
            found.usable.push_back(std::move(port));
            continue;
        }
        if (port.access == PortAccess::PermissionDenied) {
            DebugOutput(port.comName + " (" + port.devicePath + "): " + AccessText(port));
        }
        found.refused.push_back(std::move(port));
    }
    // The hint comes from the lowest-numbered port refused for permission; busy or silent ones are
    // passed over.
    if (found.usable.empty()) {
        for (const PortInfo& port : found.refused) {
            if (port.access != PortAccess::PermissionDenied) continue;
            const std::string cure = AccessText(port);
            // Cuts off AccessText's "permission denied: ": the first ": " is at 17, so the cure
            // starts at 19 and any later colon in it stays. Rewording that prefix must keep its ":
            // ".
            found.emptyListHint = port.devicePath + " exists but may not be opened: " +
                                  cure.substr(cure.find(": ") + 2);
            break;
        }
    }
    return found;
}

}  // namespace platform
