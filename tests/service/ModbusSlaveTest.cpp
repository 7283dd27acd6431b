// The simulated Modbus slave on its own, frame in, frame out, without a line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/ModbusSlave.h"
#include "tests/service/ServiceTestSupport.h"

namespace kestrune::testing {
namespace {

using sim::ModbusSlave;
using Fault = ModbusSlave::Fault;

// Joins the chunks of the answer into one string, so these tests see neither where a reply was
// split nor when its parts were due. An empty result means that the slave did not answer.
std::string Feed(ModbusSlave& slave, const std::string& bytes) {
    sim::Replies out;
    slave.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
    std::string all;
    for (const auto& chunk : out) all += chunk.bytes;
    return all;
}

// A function 3 request, numbers high byte first: Read(1, 208, 1) is 01 03 00 D0 00 01 and the CRC.
std::string Read(uint8_t slave, uint16_t first, uint16_t count) {
    return WithCrc(Bytes({slave, 3, first >> 8, first & 0xFF, count >> 8, count & 0xFF}));
}

// A function 16 request. The high byte of the register count is fixed at 0 and the byte count is
// twice the number of values, so up to 127 values fit.
std::string Write(uint8_t slave, uint16_t first, std::vector<uint16_t> values) {
    std::string frame =
        Bytes({slave, 16, first >> 8, first & 0xFF, 0, static_cast<int>(values.size()),
               static_cast<int>(values.size() * 2)});
    for (uint16_t v : values) frame += Bytes({v >> 8, v & 0xFF});
    return WithCrc(frame);
}

// An exception reply sets the top bit of the function code, so 3 becomes 0x83, 16 becomes 0x90 and
// 6 becomes 0x86. The code after it is 1 for an unknown function, 2 for a missing register and 3
// for a count that makes no sense. One missing register refuses the whole read.
TEST(ModbusSlave, AnswersRequests) {
    struct Case {
        const char* what;
        std::string request;
        std::string reply;  // empty: no reply
    } const cases[] = {
        {"read of the status register", Read(1, 208, 1), WithCrc(Bytes({1, 3, 2, 0x4C, 0x00}))},
        {"read of two registers", Read(1, 26, 1), WithCrc(Bytes({1, 3, 2, 0x00, 0x01}))},
        {"write of the mode register", Write(1, 26, {2}), WithCrc(Bytes({1, 16, 0, 26, 0, 1}))},
        {"read of a register it lacks", Read(1, 9999, 1), WithCrc(Bytes({1, 0x83, 2}))},
        {"read running into a register it lacks", Read(1, 281, 2), WithCrc(Bytes({1, 0x83, 2}))},
        {"write of a register it lacks", Write(1, 100, {7}), WithCrc(Bytes({1, 0x90, 2}))},
        {"read of no registers", Read(1, 26, 0), WithCrc(Bytes({1, 0x83, 3}))},
        {"write whose byte count is not twice its count",
         WithCrc(Bytes({1, 16, 0, 26, 0, 2, 2, 0, 1})), WithCrc(Bytes({1, 0x90, 3}))},
        {"function it does not know (write single register)", WithCrc(Bytes({1, 6, 0, 26, 0, 2})),
         WithCrc(Bytes({1, 0x86, 1}))},
        {"request to another slave", Read(2, 208, 1), ""},
        {"broadcast write", Write(0, 26, {2}), ""},
        {"request with a damaged CRC", Read(1, 208, 1).substr(0, 7) + "\x55", ""},
    };
    for (const auto& c : cases) {
        // A new slave for each case, so that a write in one case cannot change what a later one
        // reads.
        ModbusSlave slave;
        EXPECT_EQ(Hex(Feed(slave, c.request)), Hex(c.reply)) << c.what;
    }
}

TEST(ModbusSlave, KeepsTheGoodFramesItHeardAndCountsTheDamagedOnes) {
    ModbusSlave slave;
    Feed(slave, Read(1, 208, 1));
    // A read request has eight bytes; keeping seven and adding another value spoils only the
    // second CRC byte.
    Feed(slave, Read(1, 208, 1).substr(0, 7) + "\x55");
    Feed(slave, Write(0, 48, {0x1234}));
    // The damaged frame is missing from the list and counted apart, while the broadcast is listed
    // although it got no reply.
    EXPECT_EQ(Describe(slave.Requests()), (std::vector<std::string>{"R208", "W48=1234"}));
    EXPECT_EQ(slave.RejectedFrames(), 1u);
    EXPECT_EQ(slave.Register(48), 0x1234) << "a broadcast write is applied";
}

TEST(ModbusSlave, FramesRequestsByTheirLengthNotByHowTheyArrive) {
    ModbusSlave slave;
    const std::string write = Write(1, 275, {0x3230, 0x3234});
    // The 13-byte frame arrives as 1, 6 and 6 bytes. The seventh byte is the byte count, so only
    // from there on can the slave know the full length; until then it must keep what it has
    // between calls.
    EXPECT_EQ(Feed(slave, write.substr(0, 1)), "");
    EXPECT_EQ(Feed(slave, write.substr(1, 6)), "");
    EXPECT_EQ(Hex(Feed(slave, write.substr(7))), Hex(WithCrc(Bytes({1, 16, 1, 19, 0, 2}))));

    // Two requests in one piece are answered in their order: the read still gives the old value 1,
    // and the write after it sets 2.
    const std::string two = Read(1, 26, 1) + Write(1, 26, {2});
    EXPECT_EQ(Hex(Feed(slave, two)),
              Hex(WithCrc(Bytes({1, 3, 2, 0, 1})) + WithCrc(Bytes({1, 16, 0, 26, 0, 1}))));
    EXPECT_EQ(slave.Register(275), 0x3230);
    EXPECT_EQ(slave.Register(26), 2);
}

TEST(ModbusSlave, EntersStandbyAfterTheModeCommandAndTheGivenNumberOfReads) {
    ModbusSlave::Options options;
    // The two reads that follow the command still show 4C 00; the third shows 53 00.
    options.standbyAfterReads = 2;
    ModbusSlave slave(options);
    // Skips slave, function and byte count and takes the two data bytes. Each call is itself a
    // read of 208 and so moves the count on.
    auto status = [&] { return Hex(Feed(slave, Read(1, 208, 1)).substr(3, 2)); };

    EXPECT_EQ(status(), "4C 00") << "no standby before the command";
    Feed(slave, Write(1, 26, {2}));
    EXPECT_EQ(status(), "4C 00");
    // The count stands at one read here. Had it started again, the second read below would still
    // give 4C 00.
    Feed(slave, Write(1, 26, {2}));  // a repeated command does not start the count again
    EXPECT_EQ(status(), "4C 00");
    EXPECT_EQ(status(), "53 00");
    Feed(slave, Write(1, 26, {1}));
    EXPECT_EQ(status(), "4C 00") << "26 := 1 returns it to work";
}

// Five reads are enough to show it, as the status stays at 4C 00 on each of them after the
// command.
TEST(ModbusSlave, NeverEntersStandbyWhenToldNotTo) {
    ModbusSlave::Options options;
    options.reachesStandby = false;
    ModbusSlave slave(options);
    Feed(slave, Write(1, 26, {2}));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Hex(Feed(slave, Read(1, 208, 1)).substr(3, 2)), "4C 00");
}

// A write to 48 appears in 59. With commandEcho set, 59 takes that value instead, here 0x0001
// after a command of 0x8000, which lets a test play a slave that confirms the wrong command.
TEST(ModbusSlave, EchoesTheCommandWordOrTheValueItIsGiven) {
    ModbusSlave faithful;
    Feed(faithful, Write(1, 48, {0x8000}));
    EXPECT_EQ(faithful.Register(59), 0x8000);

    ModbusSlave::Options options;
    options.commandEcho = 0x0001;
    ModbusSlave wrong(options);
    Feed(wrong, Write(1, 48, {0x8000}));
    EXPECT_EQ(wrong.Register(59), 0x0001);
}

std::string Repeat(const std::string& piece, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += piece;
    return all;
}

// Replies with a wrong address, register or byte count carry a CRC computed over the changed
// bytes, so a receiver can refuse them only for their content. The shortened ones stop before the
// CRC: two of the three header bytes, one of two data bytes, or six of the eight bytes of a write
// reply.
TEST(ModbusSlave, ShapesItsFaults) {
    // The last two cases expect this untouched reply: one because its rule is for function 16
    // only, the other because its rule lets one reply through first.
    const std::string goodRead = WithCrc(Bytes({1, 3, 2, 0x4C, 0x00}));  // CRC 8C 84
    struct Case {
        const char* what;
        ModbusSlave::FaultRule rule;
        std::string request;
        std::string reply;
    } const cases[] = {
        {"wrong address",
         {Fault::WrongAddress, 0, 0, ~0u, 7},
         Read(1, 208, 1),
         WithCrc(Bytes({7, 3, 2, 0x4C, 0x00}))},
        {"swapped CRC",
         {Fault::SwappedCrc},
         Read(1, 208, 1),
         Bytes({1, 3, 2, 0x4C, 0x00, 0x84, 0x8C})},
        {"short header", {Fault::ShortHeader}, Read(1, 208, 1), Bytes({1, 3})},
        {"short body of a read", {Fault::ShortBody}, Read(1, 208, 1), Bytes({1, 3, 2, 0x4C})},
        {"short write reply", {Fault::ShortBody}, Write(1, 26, {2}), Bytes({1, 16, 0, 26, 0, 1})},
        {"silence", {Fault::Silence}, Read(1, 208, 1), ""},
        {"byte count of 128: the registers over and over",
         {Fault::LongByteCount, 0, 0, ~0u, 128},
         Read(1, 208, 1),
         WithCrc(Bytes({1, 3, 128}) + Repeat(Bytes({0x4C, 0x00}), 64))},
        {"echo of another register",
         {Fault::OtherRegister, 0, 0, ~0u, 27},
         Write(1, 26, {2}),
         WithCrc(Bytes({1, 16, 0, 27, 0, 1}))},
        {"a fault for writes leaves reads alone", {Fault::Silence, 16}, Read(1, 208, 1), goodRead},
        {"a fault that starts after one good reply",
         {Fault::Silence, 0, 1},
         Read(1, 208, 1),
         goodRead},
    };
    for (const auto& c : cases) {
        ModbusSlave slave;
        slave.SetFault(c.rule);
        EXPECT_EQ(Hex(Feed(slave, c.request)), Hex(c.reply)) << c.what;
    }
}

TEST(ModbusSlave, AFaultLastsForItsCountThenRepliesAreGoodAgain) {
    ModbusSlave slave;
    // Reads only, one good reply first, then two silences. Of the five reads, the second and third
    // therefore go unanswered, and the fault is spent from the fourth on.
    slave.SetFault({Fault::Silence, 3, 1, 2});
    const std::string good = WithCrc(Bytes({1, 3, 2, 0x4C, 0x00}));
    std::vector<std::string> replies;
    for (int i = 0; i < 5; ++i) replies.push_back(Hex(Feed(slave, Read(1, 208, 1))));
    EXPECT_EQ(replies, (std::vector<std::string>{Hex(good), "", "", Hex(good), Hex(good)}));
}

}  // namespace
}  // namespace kestrune::testing
