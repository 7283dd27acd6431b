// Ports as the technician sees them. The open below is the same as the serial kit's
// (exclusive, never waiting), so "available" here means the flasher will get it.
#include "platform/PortList.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/ComMap.h"
#include "platform/System.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// How far above the tty's device folder the USB device may sit: the tty hangs off an
// interface, which hangs off the device (one level more for some serial drivers).
constexpr int kUsbDeviceLevels = 4;

std::string ReadSysfsValue(const fs::path& file) {
    std::ifstream in(file);
    std::string value;
    std::getline(in, value);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.pop_back();
    return value;
}

fs::path Canonical(const std::string& path) {
    std::error_code error;
    fs::path resolved = fs::canonical(path, error);
    return error ? fs::path() : resolved;
}

std::string GroupName(gid_t gid) {
    group entry{};
    group* found = nullptr;
    char buffer[1024];
    if (getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        return found->gr_name;
    }
    return std::to_string(gid);
}

}  // namespace

PortAccess ProbePort(const std::string& devicePath, std::string* group) {
    if (devicePath.empty()) return PortAccess::Missing;
    struct stat info {};
    if (stat(devicePath.c_str(), &info) != 0) return PortAccess::Missing;
    if (group != nullptr) *group = GroupName(info.st_gid);

    const int fd = open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
            case EACCES:
            case EPERM:
                return PortAccess::PermissionDenied;
            case EBUSY:  // held exclusively (TIOCEXCL) by another program
                return PortAccess::Busy;
            case ENOENT:
            case ENODEV:
            case ENXIO:
                return PortAccess::Missing;
            default:
                return PortAccess::NotSerial;
        }
    }
    termios settings{};
    PortAccess access = PortAccess::Available;
    if (tcgetattr(fd, &settings) != 0) {
        access = PortAccess::NotSerial;
    } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        access = PortAccess::Busy;
    }
    close(fd);
    return access;
}

UsbIdentity ReadUsbIdentity(const std::string& devicePath, const std::string& sysRoot) {
    UsbIdentity identity;
    const fs::path tty = Canonical(devicePath);
    if (tty.empty()) return identity;
    const fs::path root = Canonical(sysRoot);
    fs::path folder = Canonical((fs::path(sysRoot) / "class/tty" / tty.filename() / "device").string());
    if (folder.empty() || root.empty()) return identity;

    std::error_code error;
    for (int level = 0; level <= kUsbDeviceLevels && folder != root && folder.has_parent_path();
         ++level, folder = folder.parent_path()) {
        if (!fs::exists(folder / "idVendor", error)) continue;
        identity.present = true;
        identity.vendorId = ReadSysfsValue(folder / "idVendor");
        identity.productId = ReadSysfsValue(folder / "idProduct");
        identity.manufacturer = ReadSysfsValue(folder / "manufacturer");
        identity.product = ReadSysfsValue(folder / "product");
        identity.serial = ReadSysfsValue(folder / "serial");
        break;
    }
    return identity;
}

std::string FindByIdName(const std::string& devicePath, const std::string& byIdFolder) {
    const fs::path target = Canonical(devicePath);
    std::error_code error;
    if (target.empty() || !fs::is_directory(byIdFolder, error)) return {};
    std::string found;
    for (const auto& entry : fs::directory_iterator(byIdFolder, error)) {
        if (Canonical(entry.path().string()) != target) continue;
        // Several links may name one adapter; the first in name order is as good as any,
        // and it is the same on every run.
        if (found.empty() || entry.path().string() < found) found = entry.path().string();
    }
    return found;
}

PortInfo DescribePort(const std::string& comName, const std::string& devicePath) {
    PortInfo port;
    port.comName = comName;
    port.devicePath = devicePath;
    port.access = ProbePort(devicePath, &port.group);
    if (port.access == PortAccess::Missing) return port;
    port.usb = ReadUsbIdentity(devicePath);
    port.byIdName = FindByIdName(devicePath);
    return port;
}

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
            return "in use by another program";
        case PortAccess::PermissionDenied:
            return "permission denied: add the user to the " +
                   (port.group.empty() || port.group == "root" ? std::string("dialout")
                                                               : port.group) +
                   " group";
        case PortAccess::Missing:
            return "no such device";
        case PortAccess::NotSerial:
            return "not a serial port";
    }
    return {};
}

std::string IdentityText(const PortInfo& port) {
    std::string text = port.devicePath;
    const UsbIdentity& usb = port.usb;
    if (usb.present) {
        std::string name = usb.manufacturer;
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
    if (found.usable.empty()) {
        for (const PortInfo& port : found.refused) {
            if (port.access != PortAccess::PermissionDenied) continue;
            const std::string cure = AccessText(port);
            found.emptyListHint = port.devicePath + " exists but may not be opened: " +
                                  cure.substr(cure.find(": ") + 2);
            break;
        }
    }
    return found;
}

}  // namespace platform
