// Ports as the technician sees them. The open below is the same as the serial kit's
// (exclusive, never waiting), so "available" here means the flasher will get it.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/ComMap.h"
#include "platform/Diagnostics.h"
#include "platform/PortList.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// How far above the tty's device folder the USB device may sit: the tty hangs off an
// interface, which hangs off the device (one level more for some serial drivers).
constexpr int kUsbDeviceLevels = 4;

// Gives the file's first line without trailing spaces and carriage returns. A file that is missing
// or cannot be read gives an empty string, so an attribute the device lacks simply stays empty.
std::string ReadSysfsValue(const fs::path& file) {
    std::ifstream in(file);
    std::string value;
    std::getline(in, value);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.pop_back();
    return value;
}

// Resolves every link in the path. An empty result means that it does not exist or cannot be
// resolved, and callers must test for that before comparing.
fs::path Canonical(const std::string& path) {
    std::error_code error;
    fs::path resolved = fs::canonical(path, error);
    return error ? fs::path() : resolved;
}

// Falls back to the number in decimal when the group has no name or its record does not fit the
// buffer.
std::string GroupName(gid_t gid) {
    group entry{};
    group* found = nullptr;
    char buffer[1024];
    if (getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        return found->gr_name;
    }
    return std::to_string(gid);
}

std::string UserName(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[2048];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    return std::to_string(uid);
}

}  // namespace

// Collects the device's owner, group and mode, and two separate facts about the user: whether this
// session carries the device's group, and whether the user database grants it. The overload that
// takes a DeviceOwnership turns them into the text.
std::string PermissionCure(const std::string& devicePath) {
    DeviceOwnership device;
    device.path = devicePath;
    struct stat info {};
    if (stat(devicePath.c_str(), &info) != 0) return devicePath + ": no such device";
    device.owner = UserName(info.st_uid);
    device.group = GroupName(info.st_gid);
    // Drops the file type and keeps the permission bits: a character device's 020660 becomes 0660.
    device.mode = info.st_mode & 07777u;

    // A size of 0 only asks for the number of groups; the second call fetches them.
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> session(count > 0 ? static_cast<std::size_t>(count) : 0);
    if (count > 0 && getgroups(count, session.data()) == count) {
        for (gid_t gid : session) device.sessionHasGroup |= gid == info.st_gid;
    }
    // The list from getgroups need not include the effective group, so that one is compared by
    // itself.
    device.sessionHasGroup |= getegid() == info.st_gid;

    // The database may list the user in the group although this session began before that.
    group entry{};
    group* found = nullptr;
    // Larger than the buffer in GroupName because the member names must fit as well. If they do
    // not, the lookup fails and this step finds no listing.
    std::vector<char> buffer(16384);
    const std::string user = UserName(geteuid());
    if (getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr) {
        for (char** member = found->gr_mem; member != nullptr && *member != nullptr; ++member) {
            device.userListedInGroup |= user == *member;
        }
    }
    // A user's primary group stands in the password entry and is often not repeated in the group's
    // member list.
    passwd self{};
    passwd* selfFound = nullptr;
    char selfBuffer[2048];
    if (getpwuid_r(geteuid(), &self, selfBuffer, sizeof selfBuffer, &selfFound) == 0 &&
        selfFound != nullptr) {
        device.userListedInGroup |= selfFound->pw_gid == info.st_gid;
    }
    return PermissionCure(device);
}

// Tries the port by really opening it, then asks for terminal settings, then for the lock. The
// group is filled in before the open, so a caller learns it also when access is denied.
PortAccess ProbePort(const std::string& devicePath, std::string* group) {
    if (devicePath.empty()) return PortAccess::Missing;
    struct stat info {};
    if (stat(devicePath.c_str(), &info) != 0) return PortAccess::Missing;
    if (group != nullptr) *group = GroupName(info.st_gid);

    // O_NOCTTY keeps the port from becoming the program's controlling terminal, and O_NONBLOCK
    // keeps the open from waiting for a carrier signal.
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
            case EIO:
                return PortAccess::NotAnswering;
            default:
                return PortAccess::NotSerial;
        }
    }
    termios settings{};
    PortAccess access = PortAccess::Available;
    if (tcgetattr(fd, &settings) != 0) {
        // A device that opens but is no terminal fails here with another error, such as ENOTTY.
        access = errno == EIO ? PortAccess::NotAnswering : PortAccess::NotSerial;
    } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // The open itself succeeded, but another holder has the flock.
        access = PortAccess::Busy;
    }
    // Closing also gives up the lock just taken. The result therefore describes this moment only,
    // and another program may take the port right after.
    close(fd);
    return access;
}

UsbIdentity ReadUsbIdentity(const std::string& devicePath, const std::string& sysRoot) {
    UsbIdentity identity;
    const fs::path tty = Canonical(devicePath);
    if (tty.empty()) return identity;
    const fs::path root = Canonical(sysRoot);
    // For /dev/ttyUSB0 this is class/tty/ttyUSB0/device under sysRoot, resolved to the real device
    // folder so that its parents can be climbed. A link such as a by-id name was already resolved
    // to the tty's own name.
    fs::path folder =
        Canonical((fs::path(sysRoot) / "class/tty" / tty.filename() / "device").string());
    if (folder.empty() || root.empty()) return identity;

    std::error_code error;
    // Climbs until a folder has idVendor, looking at five folders at most (levels 0 to 4) and
    // never at sysRoot itself. From a folder like 1-2/1-2:1.0/ttyUSB0, level 0 is ttyUSB0, level 1
    // the interface 1-2:1.0 and level 2 the device 1-2, where the values are read.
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
        // Compares what the links resolve to. A dangling link resolves to nothing and cannot
        // match, since target is not empty here.
        if (Canonical(entry.path().string()) != target) continue;
        // Several links may name one adapter; the first in name order is as good as any,
        // and it is the same on every run.
        if (found.empty() || entry.path().string() < found) found = entry.path().string();
    }
    return found;
}

// Searches the open descriptors of other processes for this device and names the first one found.
// Empty means that none was seen, not that none exists: processes whose fd folder cannot be read
// are passed over.
std::string DeviceHolder(const std::string& devicePath) {
    struct stat device {};
    if (stat(devicePath.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) return {};
    std::error_code error;
    for (const fs::directory_entry& process : fs::directory_iterator("/proc", error)) {
        const std::string pid = process.path().filename().string();
        // Only the folders in /proc with all-digit names are processes.
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        if (pid == std::to_string(getpid())) continue;
        std::error_code unreadable;  // another user's process, or one that just ended
        for (const fs::directory_entry& fd :
             fs::directory_iterator(process.path() / "fd", unreadable)) {
            struct stat open {};
            // Compares device numbers rather than paths, so a process that opened the port through
            // a link or another device node is found too.
            if (stat(fd.path().c_str(), &open) != 0 || !S_ISCHR(open.st_mode) ||
                open.st_rdev != device.st_rdev) {
                continue;
            }
            // The name may be unreadable if the process has just ended; the result then reads like
            // "process (pid 812)".
            std::string name;
            std::getline(std::ifstream(process.path() / "comm"), name);
            return (name.empty() ? std::string("process") : name) + " (pid " + pid + ")";
        }
    }
    return {};
}

PortInfo DescribePort(const std::string& comName, const std::string& devicePath) {
    PortInfo port;
    port.comName = comName;
    port.devicePath = devicePath;
    port.access = ProbePort(devicePath, &port.group);
    // Without a device there is nothing further to look up, so the remaining fields stay at their
    // defaults.
    if (port.access == PortAccess::Missing) return port;
    // The cure and the holder are sought only for the result they explain. The USB identity and
    // by-id name do not need the port opened, so a denied or busy port gets them as well.
    if (port.access == PortAccess::PermissionDenied) port.cure = PermissionCure(devicePath);
    if (port.access == PortAccess::Busy) port.holder = DeviceHolder(devicePath);
    port.usb = ReadUsbIdentity(devicePath);
    port.byIdName = FindByIdName(devicePath);
    return port;
}

}  // namespace platform
