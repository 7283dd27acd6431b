// What the port listing tells a technician: the adapter's identity from sysfs, the by-id
// name, and for a port that may not be opened the cure, as the dialogs' discovery gives it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/PortList.h"
#include "tests/platform/PtyPair.h"

namespace {

namespace fs = std::filesystem;

class FakeTree {
public:
    FakeTree() {
        char name[] = "/tmp/port-list-XXXXXX";
        root_ = mkdtemp(name);
    }
    ~FakeTree() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    fs::path Root() const { return root_; }
    void File(const fs::path& relative, const std::string& text = "") const {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative) << text;
    }
    void Link(const fs::path& relative, const fs::path& target) const {
        fs::create_directories((root_ / relative).parent_path());
        fs::create_symlink(target, root_ / relative);
    }
    // A USB device folder with its identity files.
    void UsbDevice(const fs::path& folder, const std::string& vid, const std::string& pid,
                   const std::string& maker, const std::string& product,
                   const std::string& serial) const {
        File(folder / "idVendor", vid + "\n");
        File(folder / "idProduct", pid + "\n");
        if (!maker.empty()) File(folder / "manufacturer", maker + "\n");
        if (!product.empty()) File(folder / "product", product + "\n");
        if (!serial.empty()) File(folder / "serial", serial + "\n");
    }

private:
    fs::path root_;
};

struct IdentityCase {
    const char* what;
    const char* tty;
    const char* deviceFolder;  // below sys/devices: where the tty's device link points
    const char* usbFolder;     // below sys/devices: the USB device, "" for none
    const char* byId;          // the by-id link's name, "" for none
    const char* expected;      // IdentityText, with ROOT for the fake tree
};

void PrintTo(const IdentityCase& c, std::ostream* out) {
    *out << c.what;
}

class UsbIdentity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(UsbIdentity, IsReadFromSysfsAndShownInOneLine) {
    const IdentityCase& c = GetParam();
    FakeTree tree;
    const fs::path device = tree.Root() / "dev" / c.tty;
    tree.File(fs::path("dev") / c.tty);
    tree.File(fs::path("sys/devices") / c.deviceFolder / "uevent");
    tree.Link(fs::path("sys/class/tty") / c.tty / "device",
              tree.Root() / "sys/devices" / c.deviceFolder);
    if (*c.usbFolder != '\0') {
        tree.UsbDevice(fs::path("sys/devices") / c.usbFolder, "0403", "6001", "FTDI",
                       "FT232R USB UART", "A10KX2Q9");
    }
    if (*c.byId != '\0') tree.Link(fs::path("by-id") / c.byId, "../dev/" + std::string(c.tty));

    platform::PortInfo port;
    port.devicePath = device.string();
    port.usb = platform::ReadUsbIdentity(port.devicePath, (tree.Root() / "sys").string());
    port.byIdName = platform::FindByIdName(port.devicePath, (tree.Root() / "by-id").string());
    const std::string expected =
        std::regex_replace(c.expected, std::regex("ROOT"), tree.Root().string());
    EXPECT_EQ(platform::IdentityText(port), expected);
    EXPECT_EQ(port.usb.present, *c.usbFolder != '\0');
}

// clang-format off
const IdentityCase kIdentities[] = {
    {"UsbSerialAdapterTwoLevelsUp", "ttyUSB0", "pci0000:00/usb1/1-2/1-2:1.0/ttyUSB0",
     "pci0000:00/usb1/1-2", "usb-FTDI_FT232R_USB_UART_A10KX2Q9-if00-port0",
     "ROOT/dev/ttyUSB0, FTDI FT232R USB UART (0403:6001, serial A10KX2Q9), "
     "ROOT/by-id/usb-FTDI_FT232R_USB_UART_A10KX2Q9-if00-port0"},
    {"CdcAdapterOneLevelUp", "ttyACM0", "pci0000:00/usb1/1-3/1-3:1.0", "pci0000:00/usb1/1-3", "",
     "ROOT/dev/ttyACM0, FTDI FT232R USB UART (0403:6001, serial A10KX2Q9)"},
    {"BuiltInUartHasNoUsbIdentity", "ttyS0", "platform/serial8250/tty/ttyS0", "", "",
     "ROOT/dev/ttyS0"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Adapters, UsbIdentity, ::testing::ValuesIn(kIdentities),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.what); });

// Run as a user without the right to the port (nobody, when the tests run as root): the
// dialogs' discovery lists nothing, names the cure on standard error, and gives the hint
// for the log. As root the device is given to the dialout group, so the cure is to join
// it; otherwise no group may open it, and the cure says that joining one does not help.
TEST(DiscoverComPorts, APortNotPermittedGivesTheCureForAnEmptyList) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    const group* dialout = getgrnam("dialout");
    const bool asRoot = geteuid() == 0 && dialout != nullptr;
    if (asRoot) {
        ASSERT_EQ(chown(pty.Path().c_str(), 0, dialout->gr_gid), 0);
    }
    ASSERT_EQ(chmod(pty.Path().c_str(), asRoot ? 0660 : 0), 0);
    const std::string map = "COM1=,COM2=,COM3=,COM4=,COM6=" + pty.Path();
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(3);
        }
        setenv("SERIAL_COM_MAP", map.c_str(), 1);
        dup2(pipeFds[1], 2);  // the cure on standard error comes down the pipe as well
        const platform::PortDiscovery found = platform::DiscoverComPorts();
        const std::string report = "usable " + std::to_string(found.usable.size()) + "\nhint " +
                                   found.emptyListHint + "\n";
        [[maybe_unused]] const ssize_t n = write(pipeFds[1], report.data(), report.size());
        _exit(0);
    }
    close(pipeFds[1]);
    std::string got;
    char buffer[512];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string cure =
        asRoot ? "add the user to the dialout group \\(sudo usermod -aG dialout \\$USER\\), then log "
                 "out and in again: the group takes effect at a new login"
               : pty.Path() + " belongs to [a-z0-9]+:[a-z0-9]+ with mode 0000, so no group may open it "
                              "and joining dialout does not help; .*";
    EXPECT_TRUE(std::regex_search(got, std::regex("COM6 \\(" + pty.Path() + "\\): permission denied: " + cure + "\n")))
        << got;
    EXPECT_NE(got.find("usable 0\n"), std::string::npos) << got;
    EXPECT_TRUE(std::regex_search(got, std::regex("hint " + pty.Path() + " exists but may not be opened: " + cure + "\n")))
        << got;
}

// The cure follows the device's real group and where the user stands with it.
TEST(PermissionCure, NamesTheRealGroupAndTheSteps) {
    struct Case {
        const char* what;
        platform::DeviceOwnership device;
        const char* cure;
    };
    const Case cases[] = {
        {"not in the group", {"/dev/ttyUSB0", "root", "dialout", 0660, false, false},
         "add the user to the dialout group (sudo usermod -aG dialout $USER), then log out and in "
         "again: the group takes effect at a new login"},
        {"another group owns it", {"/dev/ttyACM0", "root", "uucp", 0660, false, false},
         "add the user to the uucp group (sudo usermod -aG uucp $USER), then log out and in "
         "again: the group takes effect at a new login"},
        {"joined after this session began", {"/dev/ttyUSB0", "root", "dialout", 0660, true, false},
         "you are in the dialout group, but this session began before you joined it: log out and "
         "in again"},
        {"only root may open it", {"/dev/ttyS0", "root", "root", 0600, true, true},
         "/dev/ttyS0 belongs to root:root with mode 0600, so no group may open it and joining "
         "dialout does not help; have it given to the dialout group with mode 0660 (a udev rule: "
         "GROUP=\"dialout\", MODE=\"0660\"), or run as its owner"},
        {"its group may not write", {"/dev/ttyS1", "root", "dialout", 0640, true, false},
         "/dev/ttyS1 belongs to root:dialout with mode 0640, so no group may open it and joining "
         "dialout does not help; have it given to the dialout group with mode 0660 (a udev rule: "
         "GROUP=\"dialout\", MODE=\"0660\"), or run as its owner"},
        {"in the group and still refused", {"/dev/ttyUSB1", "root", "dialout", 0660, true, true},
         "/dev/ttyUSB1 is refused although this session has the dialout group; ask the "
         "administrator"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::PermissionCure(c.device), c.cure);
    }
}

TEST(DiscoverComPorts, NoHintWhileAnotherPortCanBeUsed) {
    PtyPair free;
    ASSERT_TRUE(free.Ok());
    setenv("SERIAL_COM_MAP", ("COM1=,COM2=,COM3=,COM4=,COM7=" + free.Path()).c_str(), 1);
    const platform::PortDiscovery found = platform::DiscoverComPorts();
    unsetenv("SERIAL_COM_MAP");
    ASSERT_EQ(found.usable.size(), 1u);
    EXPECT_EQ(found.usable[0].comName, "COM7");
    EXPECT_TRUE(found.emptyListHint.empty());
}

}  // namespace
