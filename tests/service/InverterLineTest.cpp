// The simulated inverter carries two protocols on one line: Modbus RTU frames for the
// service operations, and the ASCII lines of the status poll and of its bootloader. Here
// the bytes are sorted as a real inverter's would be, the service layer runs against it on
// a pty, and a closed bootloader run gives the line back to the service rate.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrune/service/ServiceOperations.h"
#include "sim/Bootloaders.h"
#include "sim/Inverter.h"
#include "tests/serial/TestDialog.h"
#include "tests/service/ServiceTestSupport.h"

namespace kestrune::testing {
namespace {

using Lines = std::vector<std::string>;

const std::string kStatusLine = sim::Inverter::Options{}.statusLine;

std::string Read(int slave, int reg) {
    return WithCrc(Bytes({slave, 3, reg >> 8, reg & 0xFF, 0, 1}));
}
std::string WriteOne(int reg, int value) {
    return WithCrc(Bytes({1, 16, reg >> 8, reg & 0xFF, 0, 1, 2, value >> 8, value & 0xFF}));
}
std::string ReadReply(int value) {
    return WithCrc(Bytes({1, 3, 2, value >> 8, value & 0xFF}));
}
std::string WriteReply(int reg) {
    return WithCrc(Bytes({1, 16, reg >> 8, reg & 0xFF, 0, 1}));
}

// Feeds the pieces one after another, as reads of the line would bring them, and returns
// every byte the inverter sends back; what a reply does once sent is done, as on the line.
std::string Answers(sim::Inverter& inverter, const Lines& pieces) {
    std::string sent;
    for (const std::string& piece : pieces) {
        sim::Replies out;
        inverter.Feed(reinterpret_cast<const uint8_t*>(piece.data()), piece.size(), out);
        for (sim::Chunk& chunk : out) {
            sent += chunk.bytes;
            if (chunk.afterSend) chunk.afterSend();
        }
    }
    return sent;
}

Lines OneByOne(const std::string& bytes) {
    Lines pieces;
    for (char c : bytes) pieces.emplace_back(1, c);
    return pieces;
}

TEST(InverterLine, SortsFramesFromLines) {
    std::string swapped = Read(1, 208);
    std::swap(swapped[6], swapped[7]);
    struct Case {
        const char* what;
        Lines pieces;
        std::string answers;
    } const cases[] = {
        {"a read of the status register", {Read(1, 208)}, ReadReply(0x4C00)},
        {"a carriage return inside a frame does not end it",
         {WriteOne(48, 0x000D), Read(1, 59)},
         WriteReply(48) + ReadReply(0x000D)},
        {"a request that arrives a byte at a time", OneByOne(Read(1, 26)), ReadReply(1)},
        {"the status poll between two requests",
         {Read(1, 208), "QPIGS\r", Read(1, 26)},
         ReadReply(0x4C00) + kStatusLine + "\r" + ReadReply(1)},
        {"noise without a line end before a request is dropped, not glued to the next line",
         {"zz" + Read(1, 208), "QPIGS\r"},
         ReadReply(0x4C00) + kStatusLine + "\r"},
        {"a frame for another slave is heard whole and not answered",
         {Read(2, 208), "QPIGS\r"},
         kStatusLine + "\r"},
        {"a damaged frame is not answered, the next one is",
         {swapped, Read(1, 208)},
         ReadReply(0x4C00)},
        {"the bootloader still hears its lines", {Read(1, 208), ":dsp001\r"},
         ReadReply(0x4C00) + "ST1\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Inverter inverter({}, std::make_shared<sim::DspBootloader>());
        EXPECT_EQ(Hex(Answers(inverter, c.pieces)), Hex(c.answers));
    }
}

TEST(InverterLine, IsBackAtItsRateOnceTheBootloaderHasClosedTheRun) {
    sim::BootloaderOptions silent;
    silent.silent = true;
    struct Case {
        const char* what;
        sim::BootloaderKind kind;
        sim::BootloaderOptions device;
        Lines lines;
        uint32_t during;  // the rate after the switch
        uint32_t after;   // once the last line is answered
    } const cases[] = {
        {"DSP: \"SV\" answered", sim::BootloaderKind::Dsp, {},
         {"^S008BAUD192\r", ":dsp001\r", "SV\r"}, 19200, 2400},
        {"MCU at 9600: \"SV\" answered", sim::BootloaderKind::Mcu, {},
         {"^S008BAUD192\r", ":mcu1\r", "CHKS\r", "SV\r"}, 9600, 2400},
        {"module: \"RES\" answered", sim::BootloaderKind::Module, {},
         {"^S008BAUD096\r", "MOD001\r", "RES\r"}, 9600, 2400},
        {"a run cut short stays in the bootloader", sim::BootloaderKind::Dsp, {},
         {"^S008BAUD192\r", ":dsp001\r", ":efh\r"}, 19200, 19200},
        {"a bootloader that does not answer \"SV\" has not left programming",
         sim::BootloaderKind::Dsp, silent, {"^S008BAUD192\r", "SV\r"}, 19200, 19200},
        {"\"RES\" is not the DSP bootloader's end", sim::BootloaderKind::Dsp, {},
         {"^S008BAUD384\r", ":dsp001\r", "RES\r"}, 38400, 38400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Inverter::Options options;
        if (c.kind == sim::BootloaderKind::Mcu) options.rateAfterBaud192 = 9600;
        sim::Inverter inverter(options, std::make_shared<sim::Bootloader>(c.kind, c.device));
        Answers(inverter, {c.lines.front()});
        EXPECT_EQ(inverter.Baud(), c.during);
        Answers(inverter, Lines(c.lines.begin() + 1, c.lines.end()));
        EXPECT_EQ(inverter.Baud(), c.after);
    }
}

// The service layer's own exchanges against the inverter on a pty, unpaced and at the pace
// of a 2400-baud wire: the status poll, the standby cycle and the clock, one after another
// on the same inverter, each answered on the side it belongs to.
class ServiceOnTheInverter : public ::testing::TestWithParam<bool> {};

TEST_P(ServiceOnTheInverter, StatusStandbyClockAndStatusAgain) {
    auto bootloader = std::make_shared<sim::DspBootloader>();
    auto inverter = std::make_shared<sim::Inverter>(sim::Inverter::Options{}, bootloader);
    SimLink line(inverter);
    line.sim.SetWirePacing(GetParam());
    Lines statuses;
    const StatusSink keep = [&](const std::string& status) { statuses.push_back(status); };

    StatusPoll(line.flasher, 2, keep);
    EXPECT_TRUE(StandbyCycle(line.flasher, 1));
    EXPECT_TRUE(SetClock(line.flasher, 1));
    StatusPoll(line.flasher, 1, keep);

    EXPECT_EQ(statuses, Times(3, kStatusLine));
    EXPECT_EQ(Chronological(line.dialog.Log()), Lines{"Turn to standby mode"});
    sim::ModbusSlave& modbus = inverter->Modbus();
    const std::vector<std::string> frames = modbus.Requests();
    // The clock's first register holds the year's first two digits, "20".
    EXPECT_EQ(Describe(frames), (Lines{"R208", "W26=0002", "R208", "W48=8000", "R59", "W26=0001",
                                       "W275=3230"}));
    EXPECT_EQ(modbus.RejectedFrames(), 0u);
    EXPECT_EQ(bootloader->Commands(), Lines{}) << "no frame's bytes reached the bootloader";
    // The clock's 14 digits sit in registers 275 to 281, the earlier digit high.
    const std::string digits = frames.back().substr(7, 14);
    for (uint16_t i = 0; i < 7; ++i) {
        EXPECT_EQ(modbus.Register(static_cast<uint16_t>(275 + i)),
                  static_cast<uint8_t>(digits[2 * i]) << 8 | static_cast<uint8_t>(digits[2 * i + 1]));
    }
    EXPECT_EQ(modbus.Register(26), 1) << "back to work";
    EXPECT_EQ(modbus.Register(208), 0x4C00);
}

INSTANTIATE_TEST_SUITE_P(Wire, ServiceOnTheInverter, ::testing::Values(false, true),
                         [](const auto& caseInfo) { return caseInfo.param ? "Paced" : "Unpaced"; });

}  // namespace
}  // namespace kestrune::testing
