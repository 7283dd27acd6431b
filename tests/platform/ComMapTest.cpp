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
    explicit ComMapOverride(const char* value) { setenv("SERIAL_COM_MAP", value, 1); }
    ~ComMapOverride() { unsetenv("SERIAL_COM_MAP"); }
};

struct NameCase {
    const char* name;
    const char* device;
};

class FixedTable : public testing::TestWithParam<NameCase> {};

TEST_P(FixedTable, MapsTheNameToItsDevice) {
    unsetenv("SERIAL_COM_MAP");
    EXPECT_EQ(ComDevicePath(GetParam().name), GetParam().device) << GetParam().name;
}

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
        OverrideCase{"the last of two entries wins", "COM2=/dev/a,COM2=/dev/b", "COM2", "/dev/b"},
        OverrideCase{"an empty device takes the port away", "COM3=", "COM3", ""},
        OverrideCase{"relative device ignored", "COM1=pts/7", "COM1", "/dev/ttyS0"},
        OverrideCase{"entry without '=' ignored", "COM1/dev/pts/7,COM2=/dev/x", "COM2", "/dev/x"},
        OverrideCase{"number out of range ignored", "COM30=/dev/x,COM2=/dev/y", "COM30", ""},
        OverrideCase{"garbage beside a good entry", "garbage,,=,COM5=/dev/z", "COM5", "/dev/z"},
        OverrideCase{"garbage leaves the table", "garbage,,=", "COM5", "/dev/ttyUSB0"}));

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
    const std::string map =
        "COM7=" + simulator.SlavePath() + ",COM8=/dev/null,COM9=/dev/no-such-port,COM10=";
    ComMapOverride override(map.c_str());
    EXPECT_TRUE(platform::ProbeComPort(7));
    EXPECT_FALSE(platform::ProbeComPort(8)) << "not a tty";
    EXPECT_FALSE(platform::ProbeComPort(9)) << "missing";
    EXPECT_FALSE(platform::ProbeComPort(10)) << "maps to nothing";
    EXPECT_FALSE(platform::ProbeComPort(0));

    platform::SerialDevice kit;
    ASSERT_EQ(kit.Open("COM7"), 0) << kit.LastError();
    EXPECT_EQ(kit.DevicePath(), simulator.SlavePath());
    EXPECT_FALSE(platform::ProbeComPort(7)) << "in use";
    kit.Close();
    EXPECT_TRUE(platform::ProbeComPort(7)) << "free again";
}

}  // namespace
