// Ports as Windows knows them: a COM port opens exclusively by the system's own rule (a
// second open is refused with "access denied"), and a USB adapter's maker, product and
// serial number come from SetupAPI's record of the port's device.
#include <windows.h>
// After windows.h, which they build on.
#include <devguid.h>
#include <setupapi.h>

#include <cctype>

#include "platform/PortList.h"
#include "platform/win32/Wide.h"

namespace platform {
namespace {

// "COM5" of "\\.\COM5".
std::string ComNameOf(const std::string& devicePath) {
    const std::string prefix = "\\\\.\\";
    return devicePath.rfind(prefix, 0) == 0 ? devicePath.substr(prefix.size()) : devicePath;
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Property(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    wchar_t buffer[512] = L"";
    DWORD type = 0;
    if (SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type,
                                          reinterpret_cast<BYTE*>(buffer),
                                          sizeof buffer - sizeof(wchar_t), nullptr) == 0) {
        return {};
    }
    return Narrow(buffer);
}

// The four hex digits after key ("VID_", "PID_") in a device's instance id.
std::string IdAfter(const std::string& instance, const std::string& key) {
    const std::size_t at = instance.find(key);
    if (at == std::string::npos || at + key.size() + 4 > instance.size()) return {};
    std::string id = instance.substr(at + key.size(), 4);
    for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return id;
}

}  // namespace

std::string PermissionCure(const std::string& devicePath) {
    return ComNameOf(devicePath) +
           ": Windows refused access; close the program that holds the port, or ask the "
           "administrator "
           "for access to it";
}

PortAccess ProbePort(const std::string& devicePath, std::string* group) {
    if (group != nullptr) group->clear();
    if (devicePath.empty()) return PortAccess::Missing;
    const HANDLE port = CreateFileW(Widen(devicePath).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        switch (GetLastError()) {
            case ERROR_ACCESS_DENIED:  // another program has it open: COM ports are exclusive
            case ERROR_SHARING_VIOLATION:
            case ERROR_BUSY:
                return PortAccess::Busy;
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
            case ERROR_INVALID_NAME:
            case ERROR_DEV_NOT_EXIST:
                return PortAccess::Missing;
            default:
                return PortAccess::NotSerial;
        }
    }
    DCB settings{};
    settings.DCBlength = sizeof settings;
    const PortAccess access =
        GetCommState(port, &settings) != 0 ? PortAccess::Available : PortAccess::NotSerial;
    CloseHandle(port);
    return access;
}

UsbIdentity ReadUsbIdentity(const std::string& devicePath, const std::string&) {
    UsbIdentity identity;
    const std::string comName = Upper(ComNameOf(devicePath));
    const HDEVINFO set =
        SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return identity;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device) != 0; ++index) {
        const HKEY key =
            SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) continue;
        wchar_t name[64] = L"";
        DWORD size = sizeof name - sizeof(wchar_t);
        const bool named = RegQueryValueExW(key, L"PortName", nullptr, nullptr,
                                            reinterpret_cast<BYTE*>(name), &size) == ERROR_SUCCESS;
        RegCloseKey(key);
        if (!named || Upper(Narrow(name)) != comName) continue;

        wchar_t id[512] = L"";
        if (SetupDiGetDeviceInstanceIdW(set, &device, id, sizeof id / sizeof id[0], nullptr) == 0)
            break;
        const std::string instance = Upper(Narrow(id));
        identity.vendorId = IdAfter(instance, "VID_");
        identity.productId = IdAfter(instance, "PID_");
        if (identity.vendorId.empty()) break;  // a built-in UART: no USB identity
        identity.present = true;
        identity.manufacturer = Property(set, device, SPDRP_MFG);
        identity.product = Property(set, device, SPDRP_DEVICEDESC);
        // USB\VID_0403&PID_6001\A50285BI: the adapter's own serial number is the last part,
        // unless the system made one up (those hold a '&').
        const std::size_t last = instance.rfind('\\');
        const std::string tail = last == std::string::npos ? "" : Narrow(id).substr(last + 1);
        if (instance.rfind("USB\\", 0) == 0 && tail.find('&') == std::string::npos)
            identity.serial = tail;
        break;
    }
    SetupDiDestroyDeviceInfoList(set);
    return identity;
}

std::string FindByIdName(const std::string&, const std::string&) {
    return {};  // Windows has no by-id links: the COM name and the USB identity tell the port
}

std::string DeviceHolder(const std::string&) {
    return {};  // the system does not say which process holds a COM port
}

PortInfo DescribePort(const std::string& comName, const std::string& devicePath) {
    PortInfo port;
    port.comName = comName;
    port.devicePath = devicePath;
    port.access = ProbePort(devicePath, &port.group);
    if (port.access == PortAccess::Missing) return port;
    if (port.access == PortAccess::PermissionDenied) port.cure = PermissionCure(devicePath);
    port.usb = ReadUsbIdentity(devicePath);
    return port;
}

}  // namespace platform
