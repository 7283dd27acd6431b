// kestrune-cli against the inverter-sim program, as a technician without hardware and the
// demo run them: the service commands, a flash followed by them on the same inverter, the
// simulator's verdict on a module run, and its version.
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/SerialDevice.h"
#include "sim/DemoImage.h"
#include "sim/ImageReport.h"
#include "sim/Inverter.h"
#include "sim/ModbusSlave.h"
#include "tests/bootloader/BootloaderTestKit.h"
#include "tests/cli/Boards.h"
#include "tests/cli/SimProcess.h"

namespace cli_test {
namespace {

using Lines = std::vector<std::string>;

const std::string kCli = KESTRUNE_CLI_PATH;
const std::string kSim = INVERTER_SIM_PATH;
const std::string kHolds = std::string("inverter-sim: ") + sim::kHoldsImage + "\n";

ProcessOptions AtScale(const std::string& scale) {
    ProcessOptions options;
    options.env = {{"KESTRUNE_TEST_TIME_SCALE", scale}};
    return options;
}

// The run's lines before its result line, and whether the result says outcome.
void ExpectRun(const ProcessResult& run, int status, const Lines& lines, const std::string& outcome) {
    EXPECT_EQ(run.status, status) << run.out << run.err;
    // set-clock's time as it was set: "Clock set to 2026-02-03 09:05:07 (...)".
    Lines got = SplitLines(std::regex_replace(
        run.out,
        std::regex(R"(Clock set to \d{4}-\d\d-\d\d \d\d:\d\d:\d\d \(this computer's local time\))"),
        "Clock set"));
    ASSERT_FALSE(got.empty()) << run.err;
    EXPECT_EQ(got.back().rfind("Result: " + outcome + " (", 0), 0u) << got.back();
    got.pop_back();
    EXPECT_EQ(got, lines);
}

// Holding registers read over the simulator's line as any Modbus master would; nullopt
// without a good reply.
std::optional<std::vector<uint16_t>> ReadHolding(const std::string& device, uint16_t first,
                                                 uint16_t count) {
    std::string request{1, 3, static_cast<char>(first >> 8), static_cast<char>(first & 0xFF), 0,
                        static_cast<char>(count)};
    const uint16_t crc =
        sim::ModbusCrc16(reinterpret_cast<const uint8_t*>(request.data()), request.size());
    request += static_cast<char>(crc & 0xFF);
    request += static_cast<char>(crc >> 8);
    platform::SerialDevice line;
    if (line.Open(device) != 0 || line.Write(request.data(), request.size()) != 0) {
        return std::nullopt;
    }
    const std::size_t length = 5 + 2 * std::size_t{count};
    std::string reply;
    // The clock runs twenty times fast here: about ten real seconds.
    while (reply.size() < length &&
           line.WaitReadable(200000) == platform::SerialDevice::Wait::Readable) {
        char buffer[64];
        const int n = line.Read(buffer, sizeof buffer);
        if (n <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(reply.data());
    const uint16_t got = sim::ModbusCrc16(bytes, length - 2);
    if (reply.size() != length || bytes[0] != 1 || bytes[1] != 3 || bytes[2] != 2 * count ||
        bytes[length - 2] != (got & 0xFF) || bytes[length - 1] != (got >> 8)) {
        return std::nullopt;
    }
    std::vector<uint16_t> values;
    for (std::size_t i = 0; i < count; ++i) {
        values.push_back(static_cast<uint16_t>(bytes[3 + 2 * i] << 8 | bytes[4 + 2 * i]));
    }
    return values;
}

// The local time that registers 275 to 281 hold, as seconds since the epoch.
std::optional<std::time_t> ClockOf(const std::vector<uint16_t>& registers) {
    std::string digits;
    for (uint16_t value : registers) {
        digits += static_cast<char>(value >> 8);
        digits += static_cast<char>(value & 0xFF);
    }
    std::tm local{};
    const char* end = strptime(digits.c_str(), "%Y%m%d%H%M%S", &local);
    if (end == nullptr || *end != '\0') return std::nullopt;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

const std::string kStatus = sim::Inverter::Options{}.statusLine;
const Lines kStatusDone = {kStatus, kStatus, kStatus, "Com was closed"};

struct ServiceCase {
    const char* what;
    Lines simArgs;
    const char* scale;  // of the program's clock; the simulator keeps real time
    Lines cliArgs;      // after --port
    int status;
    Lines lines;  // before the result line
    const char* outcome;
};

void PrintTo(const ServiceCase& c, std::ostream* out) {
    *out << c.what;
}

class ServiceCommands : public ::testing::TestWithParam<ServiceCase> {};

TEST_P(ServiceCommands, AnswerAsTheInverterWould) {
    const ServiceCase& c = GetParam();
    SimProcess inverter(c.simArgs);
    ASSERT_FALSE(inverter.Device().empty());
    const std::string command = c.cliArgs.front();
    Lines args = {command, "--port", inverter.Device()};
    args.insert(args.end(), c.cliArgs.begin() + 1, c.cliArgs.end());
    const std::time_t before = std::time(nullptr);
    ExpectRun(RunProcess(kCli, args, AtScale(c.scale)), c.status, c.lines, c.outcome);

    // What the command left in the inverter, read back over its own line.
    if (command == "set-clock") {
        const auto clock = ReadHolding(inverter.Device(), 275, 7);
        ASSERT_TRUE(clock);
        const std::optional<std::time_t> set = ClockOf(*clock);
        ASSERT_TRUE(set) << "14 digits of a local time";
        EXPECT_LE(before - 1, *set);
        EXPECT_LE(*set, std::time(nullptr));
    }
    if (command == "standby" && c.status == 0) {
        EXPECT_EQ(ReadHolding(inverter.Device(), 48, 1), std::vector<uint16_t>{0x8000});
        EXPECT_EQ(ReadHolding(inverter.Device(), 59, 1), std::vector<uint16_t>{0x8000});
        EXPECT_EQ(ReadHolding(inverter.Device(), 26, 1), std::vector<uint16_t>{1}) << "at work";
        EXPECT_EQ(ReadHolding(inverter.Device(), 208, 1), std::vector<uint16_t>{0x4C00});
    }
    const SimProcess::End end = inverter.Finish();
    EXPECT_EQ(end.status, 0) << end.err;
}

const Lines kStandbyDone = {"Turn to standby mode", "Standby cycle confirmed", "Com was closed"};
const Lines kNoSuchSlave = [] {
    Lines lines;
    for (int attempt = 0; attempt < 3; ++attempt) {
        lines.insert(lines.end(), 3, "Send modbus data fail");
        lines.push_back("Read status fail");
    }
    lines.push_back("Standby cycle fail");
    lines.push_back("Com was closed");
    return lines;
}();

// clang-format off
const ServiceCase kServiceCases[] = {
    {"StatusPoll", {}, "20", {"status", "--passes", "3", "--raw"}, 0,
     kStatusDone, "finished"},
    {"SetClock", {}, "20", {"set-clock"}, 0, {"Clock set", "Com was closed"}, "finished"},
    {"Standby", {}, "20", {"standby", "--yes"}, 0, kStandbyDone, "finished"},
    {"StandbyOfASlaveThatIsNotThere", {}, "20", {"standby", "--yes", "--slave", "2"}, 1,
     kNoSuchSlave, "write-fail"},
    // At the pace of a 2400-baud wire, with the program's waits as they are (the status line
    // alone takes 460 ms) or barely shortened.
    {"StatusPollOnTheWire", {"--wire"}, "1", {"status", "--passes", "3", "--raw"}, 0,
     kStatusDone, "finished"},
    {"SetClockOnTheWire", {"--wire"}, "1", {"set-clock"}, 0, {"Clock set", "Com was closed"},
     "finished"},
    {"StandbyOnTheWire", {"--wire"}, "2", {"standby", "--yes"}, 0, kStandbyDone, "finished"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(InverterSim, ServiceCommands, ::testing::ValuesIn(kServiceCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.what); });

// The demo's order: a flash, then the service commands on the same inverter, then its
// verdict. Once "SV" closed the run, the inverter is back at 2400 for them.
// The simulator's help, as every program's, fits a terminal of 80 columns.
TEST(InverterSim, HelpFitsEightyColumns) {
    const ProcessResult help = RunProcess(kSim, {"--help"});
    EXPECT_EQ(help.status, 0);
    ASSERT_FALSE(help.out.empty());
    for (const std::string& line : SplitLines(help.out)) EXPECT_LE(line.size(), 80u) << line;
}

TEST(InverterSim, AFlashThenTheServiceCommandsOnTheSameInverter) {
    TempFolder folder;
    const std::string image = folder.Write("dsp.hex", sim::demo::DspImageText(40));
    SimProcess inverter({"--bootloader", "dsp", "--image", image});
    ASSERT_FALSE(inverter.Device().empty());
    const ProcessOptions options = AtScale("20");
    const ProcessResult flash =
        RunProcess(kCli, {"dsp", "--port", inverter.Device(), "--image", image}, options);
    EXPECT_EQ(flash.status, 0) << flash.out << flash.err;
    ExpectRun(RunProcess(kCli, {"status", "--port", inverter.Device(), "--passes", "3", "--raw"},
                         options),
              0, kStatusDone, "finished");
    ExpectRun(RunProcess(kCli, {"set-clock", "--port", inverter.Device()}, options), 0,
              {"Clock set", "Com was closed"}, "finished");
    ExpectRun(RunProcess(kCli, {"standby", "--port", inverter.Device(), "--yes"}, options), 0,
              kStandbyDone, "finished");
    const SimProcess::End end = inverter.Finish();
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.err, kHolds);
}

// A module holds blocks numbered from the image's first S2 record outside 0xC000..0x13FFF:
// the verdict compares those, not the file's lines.
TEST(InverterSim, ModuleVerdictComparesTheBlocksTheJobSends) {
    const Lines records = kestrune::testing::ModuleImage(
        {0x8000, 0xBFF0, 0xC000, 0x13FF0, 0x14000, 0x1BFFF, 0x1C000});
    auto text = [](const Lines& lines) {
        std::string all;
        for (const std::string& line : lines) all += line + "\r\n";
        return all;
    };
    Lines changed = records;
    char& digit = changed[2][12];  // block 2's first data byte
    digit = digit == '0' ? '1' : '0';
    Lines longer = records;
    longer.insert(longer.end() - 1, kestrune::testing::ModuleImage({0x1C010})[1]);

    TempFolder folder;
    const std::string sent = folder.Write("module.s28", text(records));
    struct Case {
        const char* what;
        std::string judged;  // the simulator's --image
        int status;
        std::string verdict;
    } const cases[] = {
        {"the image the run sent", sent, 0, kHolds},
        {"an image with one byte other in block 2", folder.Write("changed.s28", text(changed)),
         3, "inverter-sim: block 2 differs\n"},
        {"an image with one block more", folder.Write("longer.s28", text(longer)), 3,
         "inverter-sim: block 6 is missing\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimProcess inverter({"--bootloader", "module", "--image", c.judged});
        ASSERT_FALSE(inverter.Device().empty());
        const ProcessResult run =
            RunProcess(kCli, {"module", "--port", inverter.Device(), "--image", sent, "--baud", "9600"},
                       AtScale("20"));
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        const SimProcess::End end = inverter.Finish();
        EXPECT_EQ(end.status, c.status);
        EXPECT_EQ(end.err, c.verdict);
    }
}

TEST(InverterSim, VersionIsTheProjectsAsKestruneCliGivesIt) {
    const ProcessResult sim = RunProcess(kSim, {"--version"});
    const ProcessResult cli = RunProcess(kCli, {"--version"});
    EXPECT_EQ(sim.status, 0);
    ASSERT_EQ(cli.out.rfind("kestrune-cli ", 0), 0u) << cli.out;
    EXPECT_EQ(sim.out, "inverter-sim " + cli.out.substr(13));
    EXPECT_EQ(sim.err, "");
}

}  // namespace
}  // namespace cli_test
