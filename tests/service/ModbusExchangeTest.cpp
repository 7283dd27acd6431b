// ReadRegisters and WriteRegisters against the simulated slave, good replies and bad.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrune/service/ModbusExchange.h"
#include "tests/service/ServiceLinkFixture.h"

namespace kestrune::testing {
namespace {

using Fault = sim::ModbusSlave::Fault;
using Rule = sim::ModbusSlave::FaultRule;
// The most replies a fault can be set to last for, more than a test asks for. A rule lists the
// fault, the function code it applies to (0 for both reads and writes), the good replies to let
// through first, the number of replies to spoil, and the value some faults need.
constexpr unsigned kAlways = ~0u;

class ModbusExchange : public SlaveOnTheLine {};

TEST_F(ModbusExchange, ReadGivesTheDataBytesFollowedByTheCrc) {
    sim::ModbusSlave::Options options;
    options.registers[275] = 0x3230;
    options.registers[276] = 0x3234;
    Start(options);
    ModbusBuffer reply;
    // The filler makes leftovers visible. The fifth byte checked below is 00 and not EE, so the
    // exchange overwrote the buffer beyond the data and the CRC too.
    reply.fill(0xEE);

    ASSERT_TRUE(ReadRegisters(flasher(), 1, 208, 1, reply));
    // The three header bytes (slave, function, byte count) are not handed over: the data 4C 00
    // comes first, then its CRC 8C 84.
    EXPECT_EQ(Hex(std::string(reply.begin(), reply.begin() + 5)), "4C 00 8C 84 00");

    ASSERT_TRUE(ReadRegisters(flasher(), 1, 275, 2, reply));
    EXPECT_EQ(Hex(std::string(reply.begin(), reply.begin() + 4)), "32 30 32 34");
    EXPECT_EQ(Log(), std::vector<std::string>{});
    EXPECT_EQ(Heard(), (std::vector<std::string>{"R208", "R275"}));
}

// One bad reply and the log it must leave. A case that names no address or register reads register
// 208 of slave 1.
struct ReadFailure {
    const char* what;
    Rule rule;
    std::vector<std::string> log;  // oldest first
    uint8_t slaveAddress = 1;
    uint16_t reg = 208;
};

// The log line tells how far an attempt got: no answer at all, part of a header, a header that
// does not fit the request, a body that is short or too long, or a complete frame with a wrong
// CRC.
TEST_F(ModbusExchange, ReadFailsAfterThreeAttemptsWithOneLinePerAttempt) {
    // The case at address 127 shows a received byte of 0x80 both ways, as 128 and as -128. The
    // exception case has an empty rule: the slave refuses register 9999 by itself.
    const ReadFailure cases[] = {
        {"reply from another slave",
         {Fault::WrongAddress, 0, 0, kAlways, 2},
         Times(3, " rec id=2 , 1 ,2")},
        {"reply from an address above 127",
         {Fault::WrongAddress, 0, 0, kAlways, 0x80},
         Times(3, " rec id=128 , 127 ,-128"),
         0x7F},
        {"exception reply: no such register", {}, Times(3, " rec id=1 , 1 ,1"), 1, 9999},
        {"CRC bytes swapped", {Fault::SwappedCrc}, Times(3, "CRC check fail")},
        {"body shorter than its byte count", {Fault::ShortBody}, Times(3, "Read modbus body fail")},
        {"header cut short", {Fault::ShortHeader}, Times(3, "Read modbus header fail")},
        {"silence", {Fault::Silence}, Times(3, "Send modbus data fail")},
        {"byte count of 128",
         {Fault::LongByteCount, 0, 0, kAlways, 128},
         Times(3, "Read modbus body fail")},
        {"byte count of 255",
         {Fault::LongByteCount, 0, 0, kAlways, 255},
         Times(3, "Read modbus body fail")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::ModbusSlave::Options options;
        // The slave must listen at the address the request names, or the case would end in silence
        // before its fault came into play.
        options.address = c.slaveAddress;
        Start(options);
        slave->SetFault(c.rule);
        ModbusBuffer reply;

        EXPECT_FALSE(ReadRegisters(flasher(), c.slaveAddress, c.reg, 1, reply));
        EXPECT_EQ(Log(), c.log);
        // The last request may have gone unanswered: wait until the slave has it.
        slave->WaitRequests(3, 60000);
        // Exactly three: the exchange neither gives up early nor tries a fourth time.
        EXPECT_EQ(slave->Requests().size(), 3u);
        // Called by hand so that the next case starts with a fresh slave and an empty log.
        // GoogleTest calls it once more after the last case, so it has to bear a second call.
        TearDown();
    }
}

// Each rule spoils one reply only, so the second attempt gets a good one. The call succeeds, but
// the line of the failed attempt stays in the log.
TEST_F(ModbusExchange, ReadRecoversOnTheNextAttempt) {
    struct Case {
        const char* what;
        Rule rule;
        bool wirePacing;
        std::vector<std::string> log;
    } const cases[] = {
        {"after a damaged CRC", {Fault::SwappedCrc, 0, 0, 1}, false, {"CRC check fail"}},
        {"after another slave's reply",
         {Fault::WrongAddress, 0, 0, 1, 9},
         false,
         {" rec id=9 , 1 ,9"}},
        // At the line's pace the refused reply is still arriving when it is refused; its
        // tail must not be taken for the next reply.
        {"after an oversized reply at the line's pace",
         {Fault::LongByteCount, 0, 0, 1, 200},
         true,
         {"Read modbus body fail"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Start();
        line->sim.SetWirePacing(c.wirePacing);
        slave->SetFault(c.rule);
        ModbusBuffer reply;

        EXPECT_TRUE(ReadRegisters(flasher(), 1, 208, 1, reply));
        EXPECT_EQ(Hex(std::string(reply.begin(), reply.begin() + 2)), "4C 00");
        EXPECT_EQ(Log(), c.log);
        // Two requests and no more: the good reply ended the attempts.
        EXPECT_EQ(Heard(), (std::vector<std::string>{"R208", "R208"}));
        TearDown();
    }
}

TEST_F(ModbusExchange, WriteStoresTheRegisters) {
    Start();
    const uint8_t data[] = {0x32, 0x30, 0x32, 0x34};
    ASSERT_TRUE(WriteRegisters(flasher(), 1, 275, 2, data, sizeof data));
    EXPECT_EQ(slave->Register(275), 0x3230);
    EXPECT_EQ(slave->Register(276), 0x3234);
    ASSERT_EQ(slave->Requests().size(), 1u);
    // Register 275 is 0x0113, sent high byte first. The count of 2 registers and the byte count of
    // 4 come before the data.
    EXPECT_EQ(Hex(slave->Requests()[0]),
              Hex(WithCrc(Bytes({1, 16, 0x01, 0x13, 0, 2, 4, 0x32, 0x30, 0x32, 0x34}))));
    EXPECT_EQ(Log(), std::vector<std::string>{});
}

// The reply is well formed but names register 27 after a write to 26. The single request shows
// that it was accepted at once: the echoed register is not compared.
TEST_F(ModbusExchange, WriteTakesAnEchoOfAnotherRegisterAsSuccess) {
    Start();
    slave->SetFault({Fault::OtherRegister, 0, 0, kAlways, 27});
    const uint8_t data[] = {0x00, 0x02};
    EXPECT_TRUE(WriteRegisters(flasher(), 1, 26, 1, data, sizeof data));
    EXPECT_EQ(slave->Requests().size(), 1u);
}

// Unlike a failed read, a failed write leaves no trace in the log; the false result is all a
// caller gets.
TEST_F(ModbusExchange, WriteFailsAfterThreeAttemptsAndLogsNothing) {
    struct Case {
        const char* what;
        Rule rule;
        uint16_t reg = 26;
    } const cases[] = {
        {"reply from another slave", {Fault::WrongAddress, 0, 0, kAlways, 2}},
        {"CRC bytes swapped", {Fault::SwappedCrc}},
        {"reply cut short", {Fault::ShortBody}},
        {"silence", {Fault::Silence}},
        {"exception reply: no such register", {}, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Start();
        slave->SetFault(c.rule);
        const uint8_t data[] = {0x00, 0x02};
        EXPECT_FALSE(WriteRegisters(flasher(), 1, c.reg, 1, data, sizeof data));
        EXPECT_EQ(Log(), std::vector<std::string>{});
        // The last request may have gone unanswered: wait until the slave has it.
        slave->WaitRequests(3, 60000);
        EXPECT_EQ(slave->Requests().size(), 3u);
        TearDown();
    }
}

TEST_F(ModbusExchange, WriteRefusesDataThatWouldOverrunItsRequestBuffer) {
    Start();
    // One byte over the limit. The frame adds seven bytes before the data and two of CRC after it,
    // so the limit is the buffer size less nine.
    const std::vector<uint8_t> data(kMaxWriteDataLength + 1, 0x30);
    EXPECT_FALSE(WriteRegisters(flasher(), 1, 275, 7, data.data(), data.size()));

    // Only the read after it reaches the slave.
    ModbusBuffer reply;
    ASSERT_TRUE(ReadRegisters(flasher(), 1, 208, 1, reply));
    EXPECT_EQ(Heard(), std::vector<std::string>{"R208"});
    // Still the slave's initial zero and not 0x3030, so no part of the refused data was stored.
    EXPECT_EQ(slave->Register(275), 0);
}

}  // namespace
}  // namespace kestrune::testing
