// Port discovery and ConnectDevice against the simulated main unit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ComMap.h"
#include "tests/upgrader/UpgraderTestKit.h"
#include "upgrader/serial/Connect.h"

namespace {

using namespace upgrader;
using upgrader::testing::MainUnitRig;

// A unit that sends no banner, so only a baud request can reach it. Running(3) lets three requests
// go unanswered and acknowledges the fourth.
sim::MainUnit::Options Running(int ignoredRequests = 0, bool hangupAfterAck = false) {
    sim::MainUnit::Options options;
    options.banner = false;
    options.ignoredBaudRequests = ignoredRequests;
    options.hangupAfterAck = hangupAfterAck;
    return options;
}

sim::MainUnit::Options Noisy(sim::MainUnit::Options options, std::string_view noise) {
    options.noise = std::string(noise.data(), noise.size());
    return options;
}

// One banner line with noise before it.
template <std::size_t N>
sim::MainUnit::Options Banner(const char (&noise)[N]) {
    // N - 1 drops the literal's closing zero but keeps zero bytes inside it: "#\x00#" has N = 4
    // and passes on three bytes.
    return Noisy(upgrader::testing::OneBanner(), std::string_view(noise, N - 1));
}

TEST(ConnectDevice, ReachesTheBootloaderAt9600ByBannerOrBaudRequest) {
    struct Case {
        const char* what;
        sim::MainUnit::Options unit;
        std::size_t requests;  // "BDR96" lines heard at 2400
    };
    const Case cases[] = {
        {"banner at 9600: nothing sent", upgrader::testing::OneBanner(), 0},
        {"running unit answers the first request", Running(), 1},
        {"running unit answers the fourth request", Running(3), 4},
        // The line holds "YSJ" anywhere: a zero byte before it hides nothing.
        {"banner with noise and a NUL before it", Banner("\x00\xFE\x7F"), 0},
        {"banner with a NUL inside the line", Banner("#\x00#"), 0},
        {"running unit's acknowledgement after noise", Noisy(Running(), "\x00\xFE\x7F"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MainUnitRig rig(c.unit);
        ConnectDevice(rig.upgrader);
        ASSERT_TRUE(rig.port.IsOpen());
        EXPECT_EQ(rig.ops.Log(), std::vector<std::string>{rig.sim.SlavePath() + " was opened!"});
        EXPECT_TRUE(rig.ops.Boxes().empty());
        // Taken before ":dsp001" goes out below, so the count covers only what ConnectDevice sent
        // itself.
        std::vector<sim::HeardCommand> heard = rig.sim.Heard();
        // With a banner nothing may be sent; otherwise the count shows that the attempts stop at
        // the first acknowledged request.
        ASSERT_EQ(heard.size(), c.requests);
        for (const sim::HeardCommand& command : heard) {
            EXPECT_EQ(command.bytes, "BDR96\r");
            EXPECT_EQ(command.baud, 2400u);
        }
        // The bootloader hears the port at 9600 now.
        ASSERT_TRUE(rig.port.Write(":dsp001\r"));
        char reply[64];
        EXPECT_GT(rig.port.ReadLine(reply, sizeof reply, 8000), 0);
        // ReadLine leaves the carriage return on the line, so the expected text has it too.
        EXPECT_STREQ(reply, "ST1_0000\r");
    }
}

TEST(ConnectDevice, AcknowledgedRequestEndsTheAttemptsEvenWhenTheReopenFails) {
    // The port by a name that is gone before "(ACK" goes out: the reopen at the new rate
    // fails however late the line's own hang-up comes.
    const std::filesystem::path link =
        std::filesystem::temp_directory_path() /
        ("connect-reopen-" + std::to_string(static_cast<long>(getpid())));
    // A link left under the same process id would make create_symlink throw.
    std::filesystem::remove(link);
    sim::MainUnit::Options unit = Running(0, true);
    // The hook holds its own copy of the path and uses the error_code overload, so a failed
    // removal throws nothing into the simulator.
    unit.beforeAck = [link] {
        std::error_code ignored;
        std::filesystem::remove(link, ignored);
    };
    MainUnitRig rig(unit);
    // The link can be made only now, because the simulator's port path is known once the rig
    // exists. The hook set earlier waits for the first acknowledgement, so the first open still
    // finds the link.
    std::filesystem::create_symlink(rig.sim.SlavePath(), link);
    rig.ops.SetSelectedPort(link.string());
    ConnectDevice(rig.upgrader);
    // Clears the link if no acknowledgement ever ran the hook; removing a path that is already
    // gone is no error.
    std::filesystem::remove(link);
    EXPECT_FALSE(rig.port.IsOpen());
    // One request is the point of the test: the acknowledgement ends the attempts, and the failed
    // reopen must not start another round.
    EXPECT_EQ(rig.unit->BaudRequests(), 1);
    EXPECT_EQ(rig.ops.Boxes(), std::vector<std::string>{"|Can not open serial port"});
    EXPECT_TRUE(rig.ops.Log().empty());
    // The unit answered; the port would not open again at the new rate.
    EXPECT_EQ(rig.state.outcome.Get(), outcome::Of(outcome::Kind::PortRefused));
}

// An empty choice and a name with no device behind it are told in different boxes, so each gets a
// rig of its own with nothing left over from the other.
TEST(ConnectDevice, WithoutASelectedPortOrADeviceNothingIsOpened) {
    {
        MainUnitRig rig;
        rig.ops.SetSelectedPort("");
        ConnectDevice(rig.upgrader);
        EXPECT_FALSE(rig.port.IsOpen());
        EXPECT_EQ(rig.ops.Boxes(), std::vector<std::string>{"|Can't find serial interface!"});
    }
    {
        MainUnitRig rig;
        rig.ops.SetSelectedPort("/dev/no-such-serial-device");
        ConnectDevice(rig.upgrader);
        EXPECT_FALSE(rig.port.IsOpen());
        EXPECT_EQ(rig.ops.Boxes(), std::vector<std::string>{"|Can not open serial port"});
        EXPECT_EQ(rig.state.outcome.Get(), outcome::Of(outcome::Kind::PortRefused));
    }
}

TEST(ConnectDevice, LogsTheComNameAndDiscoveryListsIt) {
    MainUnitRig rig;
    // Set before any of our threads reads the environment.
    ASSERT_EQ(setenv("SERIAL_COM_MAP", ("COM3=" + rig.sim.SlavePath()).c_str(), 1), 0);
    const std::vector<std::string> ports = DiscoverPorts();
    EXPECT_NE(std::find(ports.begin(), ports.end(), "COM3"), ports.end());
    for (const std::string& name : ports) {
        // substr(3) cuts off "COM", so "COM3" is checked as 3. A listed name without a number
        // after the prefix would make stoi throw and fail the test.
        EXPECT_LT(std::stoi(name.substr(3)), kUpgraderComPorts) << name;
    }
    rig.ops.SetSelectedPort("COM3");
    ConnectDevice(rig.upgrader);
    EXPECT_TRUE(rig.port.IsOpen());
    EXPECT_EQ(rig.ops.Log(), std::vector<std::string>{"COM3 was opened!"});
    rig.port.Close();
    // The environment belongs to the whole process, so the map has to go before another test looks
    // up a port.
    unsetenv("SERIAL_COM_MAP");
}

// The port is already open at 9600 when ConnectDevice starts; it must end open again, with a
// single line logged.
TEST(ConnectDevice, ReopensAPortThatIsStillOpen) {
    MainUnitRig rig;
    ASSERT_TRUE(rig.OpenAt9600());
    ConnectDevice(rig.upgrader);
    EXPECT_TRUE(rig.port.IsOpen());
    EXPECT_EQ(rig.ops.Log().size(), 1u);
}

}  // namespace
