// After a failed attempt the Modbus exchange waits for the line to fall silent before its
// next request: RTU frames carry no transaction number, so the rest of a reply that is
// still arriving would otherwise pass for the start of the next one. The slave talks at
// the pace of a 2400-baud wire, and the clock runs at a small speed-up only, so that a
// frame gap (3.5 characters) stays far longer than the simulator's scheduling jitter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrune/service/ModbusExchange.h"
#include "platform/Clock.h"
#include "sim/Seams.h"
#include "tests/service/ServiceLinkFixture.h"

namespace kestrune::testing {
namespace {

using Fault = sim::ModbusSlave::Fault;
using Rule = sim::ModbusSlave::FaultRule;

constexpr uint16_t kFirst = 300;
constexpr uint16_t kCount = 60;  // 120 data bytes: half a second on the wire

class ModbusSilence : public SlaveOnTheLine {};

TEST_F(ModbusSilence, TheRestOfAFailedReplyIsNeverTakenForTheNextOne) {
    struct Case {
        const char* what;
        Rule rule;
        std::vector<std::string> log;
    } const cases[] = {
        {"a reply split by a gap longer than the read time-out",
         {Fault::SplitReply, 0, 0, 1, 5, kModbusReplyTimeoutMs + 4},
         {"Read modbus body fail"}},
        {"another slave's reply, refused while it is still arriving",
         {Fault::WrongAddress, 0, 0, 1, 2},
         {" rec id=2 , 1 ,2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::ModbusSlave::Options options;
        // Data bytes of 0x55: read as a header, they are a reply from slave 85.
        for (uint16_t reg = kFirst; reg < kFirst + kCount; ++reg) options.registers[reg] = 0x5555;
        Start(options);
        line->sim.SetWirePacing(true);
        slave->SetFault(c.rule);
        ModbusBuffer reply;

        EXPECT_TRUE(ReadRegisters(flasher(), 1, kFirst, kCount, reply));
        EXPECT_EQ(Hex(std::string(reply.begin(), reply.begin() + 4)), "55 55 55 55");
        EXPECT_EQ(Log(), c.log);
        EXPECT_EQ(Heard(), (std::vector<std::string>{"R300", "R300"}));
        TearDown();
    }
}

}  // namespace
}  // namespace kestrune::testing

int main(int argc, char** argv) {
    // Before any thread starts, as the clock asks.
    sim::SetTimeScale(2);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
