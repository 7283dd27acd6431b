// The service operations against the simulated inverter: the standby sequence with its
// command word, the clock, and the status poll.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "kestrune/service/ServiceOperations.h"
#include "kestrune/service/StatusReply.h"
#include "sim/Inverter.h"
#include "tests/service/ServiceLinkFixture.h"

namespace kestrune::testing {
namespace {

using Fault = sim::ModbusSlave::Fault;
using Rule = sim::ModbusSlave::FaultRule;
using Lines = std::vector<std::string>;

// Drives StandbyCycle, SetClock and StatusPoll against simulated devices and checks the result,
// the dialog's log and the bytes that reached the other side. The Modbus tests start a slave
// through SlaveOnTheLine, run one operation and compare the short names that Describe gives the
// frames. The status poll uses a SimLink on the ASCII inverter instead and captures standard
// error. Loops over cases call Start and TearDown themselves, so that registers, log and request
// history begin anew. The last test needs no link and reads status lines from plain strings.
const Lines kNoLines;
// One register read that gets no answer makes three attempts and logs this line for each.
const Lines kSilentRead = Times(3, "Send modbus data fail");

sim::ModbusSlave::Options InStandby() {
    sim::ModbusSlave::Options options;
    // StandbyCycle looks at register 208 first; finding 0x5300 there, it skips the mode command
    // W26=0002.
    options.registers[208] = 0x5300;
    return options;
}

struct StandbyCase {
    const char* what;
    sim::ModbusSlave::Options options;
    // The values are the fault, the function code it strikes (3 read, 16 write), how many such
    // requests pass before it, and how often it strikes. So {Silence, 3, 1} answers R208 and then
    // leaves R59 unanswered. An empty rule disturbs nothing.
    Rule rule;
    bool result;
    Lines log;    // oldest first
    Lines heard;  // requests that reached the slave
};

class StandbyCycleTest : public SlaveOnTheLine {};

TEST_F(StandbyCycleTest, Paths) {
    sim::ModbusSlave::Options slowToSettle;
    // With 1, the look after the first mode command still finds the old status and the look after
    // the second finds standby: two W26=0002 and three R208.
    slowToSettle.standbyAfterReads = 1;
    sim::ModbusSlave::Options neverSettles;
    // The cycle gives up after three rounds of look and command; the third command is not followed
    // by another look.
    neverSettles.reachesStandby = false;
    sim::ModbusSlave::Options wrongEcho;
    // This is what register 59 returns in place of the 0x8000 just written to register 48.
    wrongEcho.commandEcho = 0x1234;

    // A full cycle reads 208, writes 2 to register 26 until 208 shows standby, writes 0x8000 to
    // 48, reads 59 for the echo and writes 1 to 26. Each write is tried three times too, but
    // without a log line for each attempt. With the status never readable, three looks of three
    // attempts make nine R208, and each look adds "Read status fail" after its three lines.
    const StandbyCase cases[] = {
        {"already in standby: no mode command, straight to the command word",
         InStandby(),
         {},
         true,
         {"Turn to standby mode"},
         {"R208", "W48=8000", "R59", "W26=0001"}},
        {"standby at the first look after the mode command",
         sim::ModbusSlave::Options(),
         {},
         true,
         {"Turn to standby mode"},
         {"R208", "W26=0002", "R208", "W48=8000", "R59", "W26=0001"}},
        {"standby at the third look",
         slowToSettle,
         {},
         true,
         {"Turn to standby mode"},
         {"R208", "W26=0002", "R208", "W26=0002", "R208", "W48=8000", "R59", "W26=0001"}},
        {"never in standby: three mode commands, then false without a line",
         neverSettles,
         {},
         false,
         kNoLines,
         {"R208", "W26=0002", "R208", "W26=0002", "R208", "W26=0002"}},
        {"register 59 does not echo 0x8000: no return to work",
         wrongEcho,
         {},
         false,
         {"Turn to standby mode"},
         {"R208", "W26=0002", "R208", "W48=8000", "R59"}},
        {"status never readable",
         sim::ModbusSlave::Options(),
         {Fault::Silence, 3},
         false,
         Concat({kSilentRead,
                 {"Read status fail"},
                 kSilentRead,
                 {"Read status fail"},
                 kSilentRead,
                 {"Read status fail"}}),
         Times(9, "R208")},
        {"mode command unanswered",
         sim::ModbusSlave::Options(),
         {Fault::Silence, 16},
         false,
         {"Turn to standby mode fail"},
         {"R208", "W26=0002", "W26=0002", "W26=0002"}},
        {"command word unanswered",
         InStandby(),
         {Fault::Silence, 16},
         false,
         {"Turn to standby mode"},
         {"R208", "W48=8000", "W48=8000", "W48=8000"}},
        {"echo unreadable",
         InStandby(),
         {Fault::Silence, 3, 1},
         false,
         Concat({{"Turn to standby mode"}, kSilentRead}),
         {"R208", "W48=8000", "R59", "R59", "R59"}},
        {"return to work unanswered",
         InStandby(),
         {Fault::Silence, 16, 1},
         false,
         {"Turn to standby mode"},
         {"R208", "W48=8000", "R59", "W26=0001", "W26=0001", "W26=0001"}},
        {"a bad status reply is retried within the read",
         sim::ModbusSlave::Options(),
         {Fault::SwappedCrc, 3, 0, 1},
         true,
         {"CRC check fail", "Turn to standby mode"},
         {"R208", "R208", "W26=0002", "R208", "W48=8000", "R59", "W26=0001"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Start(c.options);
        // The rule has to be in place before the cycle sends its first request, as its counts run
        // over the requests of this case.
        slave->SetFault(c.rule);

        EXPECT_EQ(StandbyCycle(flasher(), 1), c.result);
        EXPECT_EQ(Log(), c.log);
        // The result of the wait is not used: the comparison below decides, so a missing frame
        // shows up as a difference between two readable lists.
        slave->WaitRequests(c.heard.size(), 2000);  // the last one may have gone unanswered
        EXPECT_EQ(Heard(), c.heard);
        // Closes this case's link before the next Start replaces the slave. The framework calls
        // TearDown once more after the test, which is harmless because the link is already null.
        TearDown();
    }
}

TEST_F(StandbyCycleTest, LeavesTheInverterWorkingAfterASuccessfulCycle) {
    Start();
    ASSERT_TRUE(StandbyCycle(flasher(), 1));
    // The cycle's last write leaves 1 in register 26. Register 48 keeps the command word, since no
    // later step clears it, and 208 has left standby.
    EXPECT_EQ(slave->Register(26), 1);
    EXPECT_EQ(slave->Register(48), 0x8000);
    EXPECT_EQ(slave->Register(208), 0x4C00);
}

TEST_F(StandbyCycleTest, TalksToTheSlaveAddressItIsGiven) {
    sim::ModbusSlave::Options options = InStandby();
    options.address = 0x22;
    Start(options);
    EXPECT_TRUE(StandbyCycle(flasher(), 0x22));
    // A Modbus RTU frame begins with the slave address. Looking at every frame would catch a
    // single step that used address 1 whatever it was given.
    for (const auto& frame : slave->Requests()) EXPECT_EQ(static_cast<uint8_t>(frame[0]), 0x22);
}

std::tm LocalTime(int year, int month, int day, int hour, int minute, int second) {
    // std::tm counts years from 1900 and months from 0, so February 2024 is stored as 124 and 1.
    // The weekday, day of the year and daylight saving flag stay 0.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

class SetClockTest : public SlaveOnTheLine {};

TEST_F(SetClockTest, WritesFourteenDigitsIntoRegisters275To281) {
    // Two digits share a register, the first in the high byte: "20" is 0x3230 and "24" is 0x3234.
    // The first time needs leading zeros (hour 9 becomes "09", 0x3039); the second fills each
    // field without them.
    struct Case {
        std::tm time;
        std::vector<uint16_t> registers;
    } const cases[] = {
        {LocalTime(2024, 2, 3, 9, 5, 7),
         {0x3230, 0x3234, 0x3032, 0x3033, 0x3039, 0x3035, 0x3037}},  // "20" "24" "02" ... "07"
        {LocalTime(1999, 12, 31, 23, 59, 59),
         {0x3139, 0x3939, 0x3132, 0x3331, 0x3233, 0x3539, 0x3539}},
    };
    for (const auto& c : cases) {
        Start();
        ASSERT_TRUE(SetClock(flasher(), 1, c.time));
        std::vector<uint16_t> got;
        // A register that was never written counts as 0, which no pair of digits can give, so it
        // fails the comparison.
        for (uint16_t reg = 275; reg <= 281; ++reg) got.push_back(slave->Register(reg).value_or(0));
        EXPECT_EQ(got, c.registers);
        EXPECT_EQ(Log(), kNoLines);
        TearDown();
    }
}

TEST_F(SetClockTest, SendsOneWriteOfSevenRegisters) {
    Start();
    ASSERT_TRUE(SetClock(flasher(), 1, LocalTime(2024, 2, 3, 9, 5, 7)));
    // Has to stop the test on failure, since the next check takes the first request.
    ASSERT_EQ(slave->Requests().size(), 1u);
    // The header is address 1, function 16, start 0x0113 (275), seven registers and 14 bytes of
    // data. WithCrc works out the checksum bit by bit, independently of the code under test.
    EXPECT_EQ(Hex(slave->Requests()[0]),
              Hex(WithCrc(Bytes({1, 16, 0x01, 0x13, 0, 7, 14}) + "20240203090507")));
}

TEST_F(SetClockTest, ReportsAFailedWriteThroughItsResultOnly) {
    Start();
    slave->SetFault({Fault::Silence});
    EXPECT_FALSE(SetClock(flasher(), 1, LocalTime(2024, 2, 3, 9, 5, 7)));
    // Unlike an unanswered read, a failed clock write adds nothing to the log, so the caller has
    // to look at the result.
    EXPECT_EQ(Log(), kNoLines);
}

TEST_F(SetClockTest, RefusesATimeThatDoesNotGiveFourteenDigits) {
    Start();
    // Year 10000 makes fifteen digits and year 999 only thirteen. Both are refused before anything
    // is sent.
    EXPECT_FALSE(SetClock(flasher(), 1, LocalTime(10000, 1, 1, 0, 0, 0)));
    EXPECT_FALSE(SetClock(flasher(), 1, LocalTime(999, 1, 1, 0, 0, 0)));
    EXPECT_TRUE(slave->Requests().empty());
}

TEST_F(SetClockTest, TheClockOfThePcGivesDigitsOnly) {
    Start();
    ASSERT_TRUE(SetClock(flasher(), 1));
    ASSERT_EQ(slave->Requests().size(), 1u);
    // Seven header bytes come before the fourteen digits, and the two CRC bytes after them are
    // left out. The current time can't be predicted, so only the kind of character is checked.
    const std::string digits = slave->Requests()[0].substr(7, 14);
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
}

// The status poll talks to the inverter's ASCII side.
class StatusPollTest : public ::testing::Test {
  protected:
    std::string Poll(sim::Inverter::Options options, int passes) {
        // Kept in a member so that a test can still ask the simulator and the dialog after the
        // poll. The link is not opened here: StatusPoll opens the port itself.
        line = std::make_unique<SimLink>(std::make_shared<sim::Inverter>(options));
        ::testing::internal::CaptureStderr();
        StatusPoll(line->flasher, passes);
        return ::testing::internal::GetCapturedStderr();
    }
    std::unique_ptr<SimLink> line;
};

TEST_F(StatusPollTest, WritesEachStatusLineToTheDiagnosticOutput) {
    sim::Inverter::Options options;
    const std::string output = Poll(options, 3);
    EXPECT_EQ(output, options.statusLine + "\r\n" + options.statusLine + "\r\n" +
                          options.statusLine + "\r\n");
    ASSERT_EQ(line->sim.Heard().size(), 3u);
    for (const auto& heard : line->sim.Heard()) EXPECT_EQ(heard.bytes, "QPIGS\r");
    EXPECT_EQ(line->sim.Heard()[0].baud, 2400u) << "opened without the baud switch";
    EXPECT_TRUE(line->link.serialPort.IsOpen()) << "the poll leaves the port open";
    EXPECT_EQ(line->dialog.Log(), kNoLines);
}

TEST_F(StatusPollTest, WritesAnEmptyLineForEachPassWithoutAReply) {
    sim::Inverter::Options options;
    options.baud = 9600;  // the poll stays at 2400: the inverter never hears it
    EXPECT_EQ(Poll(options, 2), "\r\n\r\n");
}

TEST_F(StatusPollTest, NeverOverrunsItsLineBufferWithAnOverlongReply) {
    sim::Inverter::Options options;
    // 401 characters with the bracket, well past the 256 that a line may take.
    options.statusLine = "(" + std::string(400, '9');
    const std::string output = Poll(options, 2);
    std::size_t start = 0;
    int lines = 0;
    // Walks the output from one line end to the next; adding 2 steps over the "\r\n" itself.
    for (std::size_t end; (end = output.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
        EXPECT_LT(end - start, 256u);
        ++lines;
    }
    // Two passes still give two lines: the surplus of a long reply does not come out as a line of
    // its own.
    EXPECT_EQ(lines, 2);
}

TEST_F(StatusPollTest, StopsWhenThePortCannotBeOpened) {
    line = std::make_unique<SimLink>(std::make_shared<sim::Inverter>());
    // Replaces the simulator's port name before the poll opens it, so the open fails although a
    // simulator is running.
    line->dialog.SetPortName("/dev/no-such-tty");
    ::testing::internal::CaptureStderr();
    StatusPoll(line->flasher);  // all 1000 passes, were it to run them
    const std::string output = ::testing::internal::GetCapturedStderr();
    // A pass without a reply would still write an empty line, so no line end at all means that no
    // pass ran.
    EXPECT_EQ(output.find("\r\n"), std::string::npos) << output;
    EXPECT_EQ(line->dialog.MessageBoxes(), Lines{"Cannot open serial port"});
    EXPECT_TRUE(line->sim.Heard().empty());
}

}  // namespace
}  // namespace kestrune::testing

namespace {

// Only a whole status line is read as one: noise, a line cut short or one field too many
// is no reading.
TEST(StatusReply, OnlyAWholeStatusLineIsRead) {
    const std::string good =
        "(230.0 50.0 230.0 50.0 0115 0069 002 380 26.50 000 095 0035 0000 000.0 00.00 00000 "
        "00010000 00 00 00000 010";
    const auto fields = kestrune::ReadStatusReply(good);
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(fields->size(), kestrune::kStatusFieldCount);
    EXPECT_EQ((*fields)[8], "26.50");
    EXPECT_EQ((*fields)[16], "00010000");
    // In order: nothing, no opening bracket, the last field missing, a field too many, a refusal,
    // "50x0" for the fourth field, and a last field of 012 instead of 010, which is refused
    // although it is all digits.
    for (const std::string& bad :
         {std::string(), good.substr(1), good.substr(0, good.size() - 4), good + " 1",
          std::string("(NAK"), good.substr(0, 20) + "x" + good.substr(21),
          good.substr(0, good.size() - 3) + "012"}) {
        EXPECT_FALSE(kestrune::ReadStatusReply(bad).has_value()) << bad;
    }
    // JSON allows no leading zeros, so they are dropped, except for the one needed alone or before
    // a decimal point. Zeros after the point stay.
    EXPECT_EQ(kestrune::StatusNumberJson("0115"), "115");
    EXPECT_EQ(kestrune::StatusNumberJson("000.0"), "0.0");
    EXPECT_EQ(kestrune::StatusNumberJson("00000"), "0");
    EXPECT_EQ(kestrune::StatusNumberJson("26.50"), "26.50");
}

}  // namespace
