// Port discovery, opening with the inverter's baud switch, and closing, against the
// simulated inverter on a pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kestrune/serial/Ports.h"
#include "kestrune/serial/SerialLink.h"
#include "platform/Clock.h"
#include "platform/SerialDevice.h"
#include "sim/Inverter.h"
#include "tests/serial/TestDialog.h"

namespace {

using kestrune::JobKind;
using kestrune::SerialLink;
using kestrune::testing::ClockSince;
using kestrune::testing::SimLink;

const std::string kOpened = "COM7 was opened!";

// The inverter is handed over in a shared pointer, so the link and a test can both hold on to it.
// Called without options, it acknowledges the baud switch.
std::shared_ptr<sim::Inverter> MakeInverter(sim::Inverter::Options options = {}) {
    return std::make_shared<sim::Inverter>(std::move(options));
}

// The next command after the switch shows the rate the port is at: the simulator records
// the program's rate for every command it hears.
void ExpectNextCommandAt(SimLink& s, std::size_t index, uint32_t baud, bool answered) {
    // When the inverter is at another rate no reply can come, so the command is just written, six
    // bytes with its carriage return, instead of waiting for an answer.
    if (answered) {
        EXPECT_TRUE(s.link.ExpectReply("QPIGS\r", "(230", s.job.replyTimeoutMs));
    } else {
        s.link.WriteCommand("QPIGS\r", 6, 0);
    }
    // The index is the number of commands heard so far, so the entry read below exists only once
    // one more has arrived: with index 1 the list must hold two. The simulator hears the command
    // some time after it was written, hence the wait.
    ASSERT_TRUE(s.sim.WaitHeard(index + 1, 60000));
    const sim::HeardCommand next = s.sim.Heard()[index];
    EXPECT_EQ(next.bytes, "QPIGS\r");
    EXPECT_EQ(next.baud, baud);
    // The simulator also records a command sent at the wrong rate, with its bytes intact, and
    // marks it as not matched.
    EXPECT_EQ(next.matched, answered);
}

TEST(OpenPort, SwitchesTheInverterToTheChosenRate) {
    struct Case {
        JobKind job;
        int baudIndex;
        std::string command;
        uint32_t baud;  // the port's rate afterwards
        bool inverterFollows;
    };
    // The list entries 0 to 3 stand for 4800 to 38400, and the command carries the rate in
    // hundreds, so 096 asks for 9600. The index -1 means that nothing is chosen, which an MCU
    // update does not mind as it ignores the list.
    const Case cases[] = {
        {JobKind::UpdateDsp, 0, "^S008BAUD048\r", 4800, true},
        {JobKind::UpdateDsp, 1, "^S008BAUD096\r", 9600, true},
        {JobKind::UpdateDsp, 2, "^S008BAUD192\r", 19200, true},
        {JobKind::UpdateDsp, 3, "^S008BAUD384\r", 38400, true},
        // The MCU bootloader runs at 9600 whatever the list shows; the inverter itself
        // has gone to 19200 and no longer hears us.
        {JobKind::UpdateMcu, 3, "^S008BAUD192\r", 9600, false},
        {JobKind::UpdateMcu, -1, "^S008BAUD192\r", 9600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + " for list entry " + std::to_string(c.baudIndex));
        SimLink s(MakeInverter());
        s.job.jobKind = c.job;
        s.dialog.SetBaudIndex(c.baudIndex);
        ASSERT_TRUE(s.Open(true));
        EXPECT_EQ(s.dialog.Log(), std::vector<std::string>{kOpened});
        EXPECT_TRUE(s.dialog.MessageBoxes().empty());

        // The command is sent at 2400, the rate before the switch. Changing the port first would
        // leave the inverter unable to read it.
        ASSERT_TRUE(s.sim.WaitHeard(1, 60000));
        const sim::HeardCommand first = s.sim.Heard()[0];
        EXPECT_EQ(first.bytes, c.command);
        EXPECT_EQ(first.baud, 2400u);
        EXPECT_TRUE(first.matched);
        EXPECT_EQ(s.sim.Heard().size(), 1u) << "acknowledged at once: one attempt";
        ExpectNextCommandAt(s, 1, c.baud, c.inverterFollows);
    }
}

TEST(OpenPort, NoRateChosenSendsNothingAndStaysAt2400) {
    SimLink s(MakeInverter());
    s.job.jobKind = JobKind::UpdateDsp;
    // Set before the port is opened, so that a single attempt left waiting for its reply would
    // take far longer than the limit checked below.
    s.job.replyTimeoutMs = 600000;  // an attempt would show in the time taken
    s.dialog.SetBaudIndex(-1);
    const uint32_t start = platform::TickMs();
    ASSERT_TRUE(s.Open(true));
    EXPECT_LT(ClockSince(start), s.job.replyTimeoutMs.load());
    EXPECT_EQ(s.dialog.Log(), std::vector<std::string>{kOpened});
    // Index 0 expects this query to be the very first command heard, which also proves that
    // opening the port sent no switch command.
    ExpectNextCommandAt(s, 0, 2400, true);
}

TEST(OpenPort, WithoutNegotiationStaysAt2400AndLogsNothing) {
    SimLink s(MakeInverter());
    s.job.jobKind = JobKind::UpdateDsp;
    // Entry 3 would mean 38400. It is chosen here to show that opening without negotiation pays no
    // attention to the list.
    s.dialog.SetBaudIndex(3);
    ASSERT_TRUE(s.Open(false));
    EXPECT_TRUE(s.dialog.Log().empty());
    ExpectNextCommandAt(s, 0, 2400, true);
}

TEST(OpenPort, SilentInverterGetsThreeAttemptsAndThePortSwitchesAnyway) {
    sim::Inverter::Options options;
    // The simulated inverter still changes its rate but keeps quiet about it, which is why the
    // query at the end is answered at 9600.
    options.ackBaudSwitch = false;
    SimLink s(MakeInverter(options));
    s.job.jobKind = JobKind::UpdateDsp;
    s.dialog.SetBaudIndex(1);
    ASSERT_EQ(s.job.replyTimeoutMs.load(), 8000u) << "the first job's reply time-out";
    const uint32_t start = platform::TickMs();
    ASSERT_TRUE(s.Open(true));
    // Each of the three attempts uses up its write wait and the full 8000 ms for the reply. The
    // replies alone take 24000 ms of the test clock, about 1.2 s of real time at the scale set in
    // main.
    EXPECT_GE(ClockSince(start), 3 * (SerialLink::kWriteWaitMs + 8000));
    EXPECT_EQ(s.dialog.Log(), std::vector<std::string>{kOpened});

    ASSERT_TRUE(s.sim.WaitHeard(3, 60000));
    const auto heard = s.sim.Heard();
    ASSERT_EQ(heard.size(), 3u);
    // The port must stay at 2400 until the last attempt is over, or the repeats would go out at a
    // rate the inverter was never asked to use.
    for (const auto& command : heard) {
        EXPECT_EQ(command.bytes, "^S008BAUD096\r");
        EXPECT_EQ(command.baud, 2400u);
    }
    ExpectNextCommandAt(s, 3, 9600, true);
}

TEST(OpenPort, ACloseOpenPortIsReopenedAndClosePortLogsOnce) {
    SimLink s(MakeInverter());
    ASSERT_TRUE(s.Open(false));
    ASSERT_TRUE(s.Open(false)) << "a port left open is closed and opened again";
    kestrune::ClosePort(s.flasher);
    // The second call finds the port closed already and logs nothing. The single line expected
    // below also shows that the reopening above closed the port without logging it.
    kestrune::ClosePort(s.flasher);
    EXPECT_EQ(s.dialog.Log(), std::vector<std::string>{"Com was closed"});
    EXPECT_FALSE(s.link.serialPort.IsOpen());
    ASSERT_TRUE(s.Open(false)) << "and can be opened after ClosePort";
}

TEST(OpenPort, APortThatCannotBeOpenedShowsTheMessageBox) {
    SimLink s(MakeInverter());
    // Someone else holds the simulator's port.
    platform::SerialDevice other;
    struct Case {
        const char* what;
        std::string portName;
        bool holdPort;
    };
    const Case cases[] = {
        {"a COM name that maps to no device", "COM0", false},
        {"a name beyond COM29", "COM31", false},
        {"a missing device", "/dev/kestrune-no-such-port", false},
        {"a port in use by another program", "COM7", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.holdPort) {
            // Open returns 0 on success. Without this hold the last case would open normally, as
            // COM7 leads to the simulator.
            ASSERT_EQ(other.Open(s.sim.SlavePath()), 0);
        }
        s.dialog.SetPortName(c.portName);
        EXPECT_FALSE(s.Open(true));
        EXPECT_EQ(s.dialog.MessageBoxes().back(), "Cannot open serial port");
        EXPECT_TRUE(s.dialog.Log().empty());
        other.Close();
    }
    // Counted over the whole table: each failed opening shows one message box, not several and not
    // none.
    EXPECT_EQ(s.dialog.MessageBoxes().size(), std::size(cases));
    EXPECT_TRUE(s.sim.Heard().empty());
}

TEST(DiscoverPorts, ListsTheComNamesWhoseDeviceOpens) {
    SimLink s(MakeInverter());
    const std::string pty = s.sim.SlavePath();
    // COM0 and COM29 are the two ends of the probed range and lead to the same device. Both can be
    // listed only if the probe closes COM0 again before it tries COM29.
    const std::string map = "COM0=" + pty + ",COM8=/dev/kestrune-no-such-port,COM29=" + pty +
                            ",COM30=" + pty + ",COM12=";
    // The last argument lets this map replace one that is already in the environment.
    setenv("SERIAL_COM_MAP", map.c_str(), 1);

    const std::vector<std::string> ports = kestrune::DiscoverPorts();
    auto listed = [&](const std::string& name) {
        return std::find(ports.begin(), ports.end(), name) != ports.end();
    };
    // Must stop the test here, because front() of an empty list is undefined.
    ASSERT_FALSE(ports.empty());
    EXPECT_EQ(ports.front(), "COM0");
    EXPECT_TRUE(listed("COM29"));
    EXPECT_FALSE(listed("COM8")) << "its device is missing";
    EXPECT_FALSE(listed("COM12")) << "taken away by the map";
    EXPECT_FALSE(listed("COM30")) << "only COM0 to COM29 are probed";
    std::vector<int> numbers;
    // Compared as numbers, since in text order COM10 would come before COM2.
    for (const std::string& name : ports) numbers.push_back(std::stoi(name.substr(3)));
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));

    // While the flasher holds the port, nobody else can have it.
    s.dialog.SetPortName("COM0");
    ASSERT_TRUE(s.Open(false));
    const std::vector<std::string> busy = kestrune::DiscoverPorts();
    // Both names vanish, although only COM0 was opened, because they share the device that is now
    // held.
    EXPECT_EQ(std::count(busy.begin(), busy.end(), "COM0"), 0);
    EXPECT_EQ(std::count(busy.begin(), busy.end(), "COM29"), 0);
}

}  // namespace
