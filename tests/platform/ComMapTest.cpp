/*
 * Checks how a COM name or number becomes a device path, first by the fixed table and then with
 * the entries of SERIAL_COM_MAP laid over it, and how a bad entry is reported. The tests share the
 * process environment, so those of the bare table unset the variable first and the others set it
 * through a scoped object. The last test goes on from paths to devices and probes ports against a
 * simulated inverter's line.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/ComMap.h"
#include "platform/SerialDevice.h"
#include "sim/Inverter.h"
#include "sim/Simulator.h"

namespace {

using platform::ComDevicePath;

// Sets SERIAL_COM_MAP for one test and takes it away again.
class ComMapOverride {
  public:
    // The 1 replaces a value that is already set. setenv copies the text, so the caller's string
    // need not outlive this call.
    explicit ComMapOverride(const char* value) { setenv("SERIAL_COM_MAP", value, 1); }
    // The variable is removed, not put back to its former value, so two of these objects must not
    // overlap: the end of the inner one would also end the outer one's map.
    ~ComMapOverride() { unsetenv("SERIAL_COM_MAP"); }
};

// An empty device means that the name leads to no port.
struct NameCase {
    const char* name;
    const char* device;
};

class FixedTable : public testing::TestWithParam<NameCase> {};

TEST_P(FixedTable, MapsTheNameToItsDevice) {
    // A map in the environment the tests are started from would otherwise change the expected
    // paths.
    unsetenv("SERIAL_COM_MAP");
    EXPECT_EQ(ComDevicePath(GetParam().name), GetParam().device) << GetParam().name;
}

// The names sit at the edges of the table's ranges, where an offset goes wrong first: COM1 and
// COM4 give ttyS0 and ttyS3 (n - 1), COM5 and COM14 ttyUSB0 and ttyUSB9 (n - 5), COM15 and COM19
// ttyACM0 and ttyACM4 (n - 15), COM20 and COM29 ttyUSB10 and ttyUSB19 (n - 10). COM0 and COM30 lie
// just outside and have no device.
INSTANTIATE_TEST_SUITE_P(
    Names, FixedTable,
    testing::Values(NameCase{"COM0", ""}, NameCase{"COM1", "/dev/ttyS0"},
                    NameCase{"COM4", "/dev/ttyS3"}, NameCase{"COM5", "/dev/ttyUSB0"},
                    NameCase{"COM14", "/dev/ttyUSB9"}, NameCase{"COM15", "/dev/ttyACM0"},
                    NameCase{"COM19", "/dev/ttyACM4"}, NameCase{"COM20", "/dev/ttyUSB10"},
                    NameCase{"COM29", "/dev/ttyUSB19"}, NameCase{"COM30", ""},
                    NameCase{"com3", "/dev/ttyS2"}, NameCase{"Com12", "/dev/ttyUSB7"},
                    NameCase{"COM", ""}, NameCase{"COMx", ""}, NameCase{"COM-1", ""},
                    NameCase{"COM100", ""}, NameCase{"LPT1", ""}, NameCase{"", ""}));

TEST(FixedTable, NumbersAgreeWithNames) {
    unsetenv("SERIAL_COM_MAP");
    // Both forms of the lookup must agree over the whole range, COM0 with its empty path included;
    // the numbers just below and above it give an empty path too.
    for (int n = 0; n < platform::kComPortCount; ++n) {
        EXPECT_EQ(ComDevicePath(n), ComDevicePath("COM" + std::to_string(n))) << n;
    }
    EXPECT_EQ(ComDevicePath(-1), "");
    EXPECT_EQ(ComDevicePath(platform::kComPortCount), "");
}

struct OverrideCase {
    const char* what;
    const char* map;
    const char* name;
    const char* device;
};

class Overrides : public testing::TestWithParam<OverrideCase> {};

TEST_P(Overrides, Apply) {
    const OverrideCase& c = GetParam();
    // The map has to be in place before the lookup and stay alive through it.
    ComMapOverride map(c.map);
    EXPECT_EQ(ComDevicePath(c.name), c.device) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Overrides,
    testing::Values(
        OverrideCase{"first entry", "COM1=/dev/pts/7,COM2=/dev/ttyAMA0", "COM1", "/dev/pts/7"},
        OverrideCase{"second entry", "COM1=/dev/pts/7,COM2=/dev/ttyAMA0", "COM2", "/dev/ttyAMA0"},
        OverrideCase{"others keep the table", "COM1=/dev/pts/7", "COM3", "/dev/ttyS2"},
        OverrideCase{"COM0 may get a device", "COM0=/dev/pts/3", "COM0", "/dev/pts/3"},
        OverrideCase{"names in any case", "com6=/dev/pts/4", "COM6", "/dev/pts/4"},
        OverrideCase{"blanks around everything", "  COM2 = /dev/pts/9 ,  ", "COM2", "/dev/pts/9"},
        OverrideCase{"an empty device takes the port away", "COM3=", "COM3", ""},
        OverrideCase{"the last of two entries wins", "COM2=,COM2=/dev/b", "COM2", "/dev/b"},
        OverrideCase{"empty entries are nothing", ",,COM5=/dev/z,", "COM5", "/dev/z"}));

// A nearly right entry is refused, never guessed: its port gets no device (not the
// table's), the rest of the map still applies, and the error names the first bad entry.
TEST(Overrides, ABadEntryGivesItsPortNoDeviceAndIsNamed) {
    struct Case {
        const char* map;
        const char* name;    // the port the entry meant
        const char* device;  // what that name opens now
        const char* error;
    };
    // An entry whose COM name can be read takes that port away even when the "=" is missing, as in
    // "COM1/dev/pts/7". Where no valid name can be read, as in "PORT1=/dev/x", no port is touched
    // and COM1 keeps /dev/ttyS0. A bad later entry also beats a good earlier one:
    // "COM2=/dev/a,com2=pts/2" leaves COM2 without a device.
    const Case cases[] = {
        {"COM1=pts/7,COM2=/dev/x", "COM1", "",
         "SERIAL_COM_MAP entry \"COM1=pts/7\": pts/7 is not a device path (/dev/...)"},
        {"COM1/dev/pts/7,COM2=/dev/x", "COM1", "",
         "SERIAL_COM_MAP entry \"COM1/dev/pts/7\": no \"=\" (COM<n>=/dev/<device>)"},
        {"COM30=/dev/x,COM2=/dev/y", "COM2", "/dev/y",
         "SERIAL_COM_MAP entry \"COM30=/dev/x\": COM30 is not a COM name (COM0 to COM29)"},
        {"PORT1=/dev/x", "COM1", "/dev/ttyS0",
         "SERIAL_COM_MAP entry \"PORT1=/dev/x\": PORT1 is not a COM name (COM0 to COM29)"},
        {"garbage,,=", "COM5", "/dev/ttyUSB0",
         "SERIAL_COM_MAP entry \"garbage\": no \"=\" (COM<n>=/dev/<device>)"},
        {"=/dev/x", "COM5", "/dev/ttyUSB0",
         "SERIAL_COM_MAP entry \"=/dev/x\": no COM name (COM0 to COM29)"},
        {"COM2=/dev/a,com2=pts/2", "COM2", "",
         "SERIAL_COM_MAP entry \"com2=pts/2\": pts/2 is not a device path (/dev/...)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        ComMapOverride map(c.map);
        EXPECT_EQ(ComDevicePath(c.name), c.device);
        EXPECT_EQ(platform::ComMapError(), c.error);
    }
    {
        // An empty device is a valid way to take a port away, so it must not be reported as an
        // error.
        ComMapOverride map("COM1=/dev/pts/7,COM3=");
        EXPECT_EQ(platform::ComMapError(), "");
    }
    unsetenv("SERIAL_COM_MAP");
    EXPECT_EQ(platform::ComMapError(), "");
}

// Each lookup has to go by the variable's present value; a map kept from the first call would
// still answer /dev/first in the second block.
TEST(Overrides, TakeEffectWhenTheVariableChanges) {
    {
        ComMapOverride map("COM1=/dev/first");
        EXPECT_EQ(ComDevicePath("COM1"), "/dev/first");
    }
    {
        ComMapOverride map("COM1=/dev/second");
        EXPECT_EQ(ComDevicePath("COM1"), "/dev/second");
    }
    EXPECT_EQ(ComDevicePath("COM1"), "/dev/ttyS0");
}

TEST(ProbeComPort, FindsOnlyDevicesThatOpenAsFreeSerialPorts) {
    sim::Simulator simulator(std::make_shared<sim::Inverter>());
    ASSERT_TRUE(simulator.Ok());
    // The entries cover a working line, a device that opens but is no terminal, a path that does
    // not exist and a port taken away.
    const std::string map =
        "COM7=" + simulator.SlavePath() + ",COM8=/dev/null,COM9=/dev/no-such-port,COM10=";
    ComMapOverride override(map.c_str());
    EXPECT_TRUE(platform::ProbeComPort(7));
    EXPECT_FALSE(platform::ProbeComPort(8)) << "not a tty";
    EXPECT_FALSE(platform::ProbeComPort(9)) << "missing";
    EXPECT_FALSE(platform::ProbeComPort(10)) << "maps to nothing";
    EXPECT_FALSE(platform::ProbeComPort(0));

    platform::SerialDevice kit;
    // This success also shows that the probe of COM7 above did not keep the port for itself.
    ASSERT_EQ(kit.Open("COM7"), 0) << kit.LastError();
    EXPECT_EQ(kit.DevicePath(), simulator.SlavePath());
    // While the kit holds the line, a probe must report it as taken, though the device exists and
    // is a terminal.
    EXPECT_FALSE(platform::ProbeComPort(7)) << "in use";
    kit.Close();
    EXPECT_TRUE(platform::ProbeComPort(7)) << "free again";
}

}  // namespace
