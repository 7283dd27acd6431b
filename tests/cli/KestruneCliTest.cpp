// kestrune-cli as a technician and a production line's script run it: against simulated
// inverters on pseudo-terminals, with its output, exit status and what the device holds.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/file.h>
#include <grp.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

#include "image/Sha256.h"
#include "sim/ModbusSlave.h"
#include "tests/bootloader/BootloaderTestKit.h"
#include "tests/cli/Boards.h"

namespace cli_test {
namespace {

const std::string kCli = KESTRUNE_CLI_PATH;

ProcessOptions WithMap(const std::string& map) {
    ProcessOptions options;
    options.env = {{"SERIAL_COM_MAP", map}, {"KESTRUNE_TEST_TIME_SCALE", kTestTimeScale}};
    return options;
}

// The log pieces of an image's path, as the job writes them: 50 characters a line.
std::vector<std::string> PathPieces(const std::string& path) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < path.size() && pieces.size() < 3; at += 50) {
        pieces.push_back(path.substr(at, 50));
    }
    return pieces;
}

// Each line against a pattern, in order.
void ExpectLines(const std::vector<std::string>& lines, const std::vector<std::string>& patterns) {
    ASSERT_EQ(lines.size(), patterns.size()) << ::testing::PrintToString(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i])))
            << "line " << i << ": \"" << lines[i] << "\" against " << patterns[i];
    }
}

std::string Quoted(const std::string& text) {
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

TEST(KestruneCli, GoodDspRunLogsInTimeOrderAndTheDeviceHoldsTheImage) {
    Board board;
    TempFolder folder;
    const std::string image = folder.Write("dsp.hex", sim::demo::DspImageText(60));
    const ProcessResult run = RunProcess(
        kCli, {"dsp", "--port", "COM3", "--image", image, "--baud", "38400"},
        WithMap("COM3=" + board.sim.SlavePath()));
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> expected = {"COM3 was opened!", Quoted("Connecting..........")};
    for (const std::string& piece : PathPieces(image)) expected.push_back(Quoted(piece));
    const std::vector<std::string> rest = {
        "Total blocks:63", Quoted("Ereasing flash............."), "Ereased flash ok!",
        "Erase case time:[0-9]+ms", Quoted("Program flash.........."),
        Quoted("Verify flash data..............."), "Verify flash data ok!",
        "Reflash  case time:[0-9]+ms", "Com was closed",
        "Result: finished \\(dsp on COM3 .*, image " + Quoted(image) + " sha256 " +
            Quoted(*image::FileSha256(image)) + ", device sum [0-9A-F]{4}, [0-9]+ s\\)"};
    expected.insert(expected.end(), rest.begin(), rest.end());
    ExpectLines(SplitLines(run.out), expected);
    EXPECT_TRUE(board.Holds(image));
    EXPECT_EQ(board.inverter->Baud(), 38400u) << "programmed at the rate asked for";
}

TEST(KestruneCli, JsonRecordsSayWhichImageWentIntoWhichBoard) {
    Board board;
    TempFolder folder;
    const std::string image = folder.Write("dsp.hex", sim::demo::DspImageText(40));
    const ProcessResult run =
        RunProcess(kCli, {"dsp", "--port", board.sim.SlavePath(), "--image", image, "--json"},
                   WithMap(""));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = SplitLines(run.out);
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        EXPECT_TRUE(std::regex_match(line, std::regex(R"re(\{"type":"(log|progress|result)".*\})re")))
            << line;
    }
    EXPECT_EQ(lines.front().find("{\"type\":\"log\""), 0u);
    EXPECT_NE(run.out.find("\"text\":\"Connecting..........\""), std::string::npos);
    char sum[8];
    std::snprintf(sum, sizeof sum, "%04X", board.bootloader->HeldSum());
    const std::string result = lines.back();
    const std::vector<std::string> fields = {
        "\"type\":\"result\"",
        "\"command\":\"dsp\"",
        "\"device\":\"" + board.sim.SlavePath() + "\"",
        "\"usb_serial\":null",
        "\"image\":\"" + image + "\"",
        "\"image_sha256\":\"" + *image::FileSha256(image) + "\"",
        std::string("\"device_sum\":\"") + sum + "\"",
        "\"outcome\":\"finished\"",
        "\"exit_status\":0"};
    for (const std::string& field : fields) {
        EXPECT_NE(result.find(field), std::string::npos) << field << " in " << result;
    }
    EXPECT_TRUE(std::regex_search(result, std::regex(R"("started":"\d{4}-\d\d-\d\dT[0-9:.]+Z")")));
    EXPECT_TRUE(board.Holds(image));
}

// Each way a run can fail, with the status a script sees and the line that says why.
struct FailureCase {
    const char* what;
    sim::BootloaderOptions device;
    enum { Good, Missing, Empty } image;
    const char* timeScale;
    int status;
    const char* line;  // in standard output
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.what;
}

sim::BootloaderOptions Silent() {
    sim::BootloaderOptions options;
    options.silent = true;
    return options;
}
sim::BootloaderOptions DropsAck(int line) {
    sim::BootloaderOptions options;
    options.dropAckLine = line;
    return options;
}
sim::BootloaderOptions WrongSum() {
    sim::BootloaderOptions options;
    options.wrongSum = true;
    return options;
}

class KestruneCliFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(KestruneCliFailure, EndsWithItsStatusAndSaysWhy) {
    const FailureCase& c = GetParam();
    TempFolder folder;
    std::string image = folder.Path() + "/dsp.hex";
    if (c.image == FailureCase::Good) folder.Write("dsp.hex", sim::demo::DspImageText(30));
    if (c.image == FailureCase::Empty) folder.Write("dsp.hex", "");
    // Each run meets a device fresh from the factory: a failed run leaves it half done.
    auto runOnNewBoard = [&](std::vector<std::string> extra) {
        Board board(c.device);
        ProcessOptions options = WithMap("COM5=" + board.sim.SlavePath());
        options.env["KESTRUNE_TEST_TIME_SCALE"] = c.timeScale;
        std::vector<std::string> args = {"dsp", "--port", "COM5", "--image", image};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunProcess(kCli, args, options);
    };
    const ProcessResult run = runOnNewBoard({});
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    const std::vector<std::string> lines = SplitLines(run.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << run.out;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("Result: failed (dsp on COM5", 0), 0u) << lines.back();

    // --quiet keeps the failure and the result, nothing else.
    const ProcessResult quiet = runOnNewBoard({"--quiet"});
    EXPECT_EQ(quiet.status, c.status);
    const std::vector<std::string> quietLines = SplitLines(quiet.out);
    ASSERT_EQ(quietLines.size(), 2u) << quiet.out;
    EXPECT_EQ(quietLines[0], c.line);
}

// clang-format off
const FailureCase kFailures[] = {
    {"SilentBootloaderConnectFail", Silent(), FailureCase::Good, "100", 1, "connect fail"},
    {"LineNeverAcknowledgedWriteFail", DropsAck(7), FailureCase::Good, "20", 1, "Write fail!"},
    {"WrongDeviceSumVerifyFail", WrongSum(), FailureCase::Good, "20", 1, "Verify flash data fail!"},
    {"ImageMissing", {}, FailureCase::Missing, "20", 1, "dsp.hex can not found!"},
    {"ImageWithoutBlocksRefused", {}, FailureCase::Empty, "20", 1, "dsp.hex has no blocks!"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Runs, KestruneCliFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.what); });

TEST(KestruneCli, PortsThatCannotBeOpenedEndWithStatus2AndTheReason) {
    Board board;
    TempFolder folder;
    const std::string image = folder.Write("dsp.hex", sim::demo::DspImageText(10));
    const std::string pty = board.sim.SlavePath();
    const int holder = open(pty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);

    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    const Case cases[] = {
        {{"dsp", "--port", "COM4", "--image", image}, "COM4 (" + pty + "): in use by another program"},
        {{"version", "--port", "/dev/kestrune-no-such-port"}, "no such device"},
        {{"dsp", "--port", "COM9", "--image", image}, "COM9 (/dev/kestrune-missing): no such device"},
    };
    for (const Case& c : cases) {
        const ProcessResult run =
            RunProcess(kCli, c.args, WithMap("COM4=" + pty + ",COM9=/dev/kestrune-missing"));
        EXPECT_EQ(run.status, 2) << c.reason;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    }
    close(holder);
    EXPECT_TRUE(board.sim.Heard().empty()) << "nothing is sent to a port we do not have";
}

TEST(KestruneCli, UsageErrorsNameTheArgumentAndShowTheUsage) {
    struct Case {
        std::vector<std::string> args;
        const char* names;
    };
    const Case cases[] = {
        {{}, "no command given"},
        {{"flash", "--port", "COM1"}, "unknown command flash"},
        {{"dsp"}, "--port is required for dsp"},
        {{"dsp", "--port", "COM1", "--baud", "2400"}, "--baud 2400"},
        {{"dsp", "--port", "COM1", "--baud"}, "option --baud needs a value"},
        {{"dsp", "--port", "COM1", "--frobnicate"}, "unknown option --frobnicate"},
        {{"mcu", "--port", "COM1", "--baud", "9600"}, "option --baud does not apply to mcu"},
        {{"standby", "--port", "COM1", "--slave", "0"}, "--slave 0"},
        {{"module", "--port", "COM1"}, "--image is required for module"},
        {{"dsp", "--port", "PORT7"}, "--port PORT7"},
        {{"dsp", "mcu", "--port", "COM1"}, "unexpected argument mcu"},
    };
    for (const Case& c : cases) {
        const ProcessResult run = RunProcess(kCli, c.args);
        EXPECT_EQ(run.status, 2) << c.names;
        EXPECT_NE(run.err.find(c.names), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("usage: kestrune-cli COMMAND"), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
    const ProcessResult help = RunProcess(kCli, {"dsp", "--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* part : {"usage: kestrune-cli", "list-ports", "--json", "Exit status: 0"}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
    const ProcessResult version = RunProcess(kCli, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex("kestrune-cli [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << version.out;
}

TEST(KestruneCli, QuestionIsRefusedWithoutATerminalAndSkippedWithYes) {
    Board board;
    const ProcessResult refused =
        RunProcess(kCli, {"standby", "--port", board.sim.SlavePath()}, WithMap(""));
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("give --yes"), std::string::npos) << refused.err;
    EXPECT_TRUE(board.sim.Heard().empty()) << "nothing was sent before the answer";
}

TEST(KestruneCli, CtrlCEndsTheRunAndTheNextRunSendsOnlyTheRest) {
    sim::BootloaderOptions options;
    std::atomic<pid_t> target{-1};
    std::atomic<std::chrono::steady_clock::rep> signalledAt{0};
    options.onLine = [&](const std::string& line) {
        if (line.rfind("SD_0100", 0) == 0 && target.load() > 0) {
            signalledAt = std::chrono::steady_clock::now().time_since_epoch().count();
            // The device answers this line only once the program has the signal.
            InterruptAndWaitTaken(target.exchange(-1));
        }
    };
    Board board(options);
    TempFolder folder;
    const std::string image = folder.Write("dsp.hex", sim::demo::DspImageText(400));
    const std::string pty = board.sim.SlavePath();
    const termios before = LineSettings(pty);

    Process first(kCli, {"dsp", "--port", "COM2", "--image", image}, WithMap("COM2=" + pty));
    target = first.Pid();
    const ProcessResult interrupted = first.Wait();
    const auto stoppedIn = std::chrono::steady_clock::now().time_since_epoch().count() - signalledAt;
    EXPECT_EQ(interrupted.status, 130) << interrupted.out << interrupted.err;
    EXPECT_NE(interrupted.out.find("Com was closed"), std::string::npos) << interrupted.out;
    EXPECT_NE(interrupted.out.find("Result: interrupted"), std::string::npos);
    const int held = board.bootloader->StoredLines().rbegin()->first;
    EXPECT_GE(held, 99);
    EXPECT_LT(held, 110) << "the run stopped at once";
    const termios after = LineSettings(pty);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before)) << "line settings restored";
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    ::testing::Test::RecordProperty(
        "stop_us", std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::duration(stoppedIn))
                                      .count()));

    const std::size_t sentBefore = board.bootloader->DataNumbers().size();
    const ProcessResult resumed =
        RunProcess(kCli, {"dsp", "--port", "COM2", "--image", image}, WithMap("COM2=" + pty));
    EXPECT_EQ(resumed.status, 0) << resumed.out << resumed.err;
    const std::vector<int> numbers = board.bootloader->DataNumbers();
    ASSERT_GT(numbers.size(), sentBefore);
    EXPECT_EQ(numbers[sentBefore], held + 1) << "the resumed run begins after the last line held";
    EXPECT_EQ(numbers.size() - sentBefore, static_cast<std::size_t>(403 - held));
    EXPECT_TRUE(board.Holds(image));
}

TEST(KestruneCli, FourBoardsAtOnceByFourProcesses) {
    std::vector<std::unique_ptr<Board>> boards;
    TempFolder folder;
    std::vector<std::string> images;
    std::string map;
    for (int i = 0; i < 4; ++i) {
        boards.push_back(std::make_unique<Board>());
        images.push_back(folder.Write("dsp" + std::to_string(i) + ".hex",
                                      sim::demo::DspImageText(static_cast<uint32_t>(40 + 7 * i))));
        map += (i ? "," : "") + std::string("COM") + std::to_string(11 + i) + "=" +
               boards.back()->sim.SlavePath();
    }
    std::vector<std::unique_ptr<Process>> runs;
    for (int i = 0; i < 4; ++i) {
        runs.push_back(std::make_unique<Process>(
            kCli,
            std::vector<std::string>{"dsp", "--port", "COM" + std::to_string(11 + i), "--image",
                                     images[static_cast<std::size_t>(i)], "--quiet"},
            WithMap(map)));
    }
    for (int i = 0; i < 4; ++i) {
        const ProcessResult run = runs[static_cast<std::size_t>(i)]->Wait();
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(boards[static_cast<std::size_t>(i)]->Holds(images[static_cast<std::size_t>(i)]))
            << "board " << i;
    }
}

TEST(KestruneCli, LiveProgressLineOnATerminalOnly) {
    Board board;
    TempFolder folder;
    const std::string image = folder.Write("dsp.hex", sim::demo::DspImageText(300));
    ProcessOptions options = WithMap("COM1=" + board.sim.SlavePath());
    options.terminal = true;
    const ProcessResult live =
        RunProcess(kCli, {"dsp", "--port", "COM1", "--image", image}, options);
    EXPECT_EQ(live.status, 0) << live.out;
    EXPECT_NE(live.out.find("\r\033[K["), std::string::npos) << "redrawn in place";
    EXPECT_TRUE(std::regex_search(live.out, std::regex(R"(\[#{20}\] 303/303 100%  \d\d:\d\d elapsed  \d\d:\d\d left  \d+ Blocks/Sec)")))
        << live.out;
    EXPECT_NE(live.out.find("Ereased flash ok!"), std::string::npos);

    const ProcessResult plain =
        RunProcess(kCli, {"dsp", "--port", "COM1", "--image", image}, WithMap("COM1=" + board.sim.SlavePath()));
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out.find('\r'), std::string::npos) << "no redrawing into a file";
    EXPECT_EQ(plain.out.find('\033'), std::string::npos);
}

TEST(KestruneCli, ListPortsShowsMappedAndBusyPortsWithTheReason) {
    Board free;
    Board busy;
    const int holder = open(busy.sim.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    const std::string map = "COM1=,COM2=,COM3=,COM4=,COM6=" + free.sim.SlavePath() +
                            ",COM7=" + busy.sim.SlavePath();
    const ProcessResult text = RunProcess(kCli, {"list-ports"}, WithMap(map));
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("COM6   " + free.sim.SlavePath() + ": available\n"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("COM7   " + busy.sim.SlavePath() + ": in use by another program\n"),
              std::string::npos)
        << text.out;
    const ProcessResult json = RunProcess(kCli, {"list-ports", "--json"}, WithMap(map));
    EXPECT_NE(json.out.find("{\"port\":\"COM7\",\"device\":\"" + busy.sim.SlavePath() +
                            "\",\"status\":\"busy\",\"reason\":\"in use by another program\""),
              std::string::npos)
        << json.out;
    close(holder);
}

TEST(KestruneCli, ListPortsNamesTheCureForAPortNotPermitted) {
    Board board;
    const std::string pty = board.sim.SlavePath();
    struct stat info {};
    ASSERT_EQ(stat(pty.c_str(), &info), 0);
    // As root the device goes to the dialout group, which nobody is not in: the cure is to
    // join it. Otherwise no group may open it, and the cure says so.
    const group* dialout = getgrnam("dialout");
    const bool asRoot = geteuid() == 0 && dialout != nullptr;
    if (asRoot) {
        ASSERT_EQ(chown(pty.c_str(), 0, dialout->gr_gid), 0);
    }
    ASSERT_EQ(chmod(pty.c_str(), asRoot ? 0660 : 0), 0);
    ProcessOptions options = WithMap("COM1=,COM2=,COM3=,COM4=,COM8=" + pty);
    options.asNobody = true;
    const ProcessResult run = RunProcess(kCli, {"list-ports"}, options);
    chown(pty.c_str(), info.st_uid, info.st_gid);
    chmod(pty.c_str(), info.st_mode & 07777);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string cure =
        asRoot ? "add the user to the dialout group \\(sudo usermod -aG dialout \\$USER\\), then "
                 "log out and in again: the group takes effect at a new login"
               : Quoted(pty) + " belongs to .* so no group may open it and joining dialout does not help; .*";
    EXPECT_TRUE(std::regex_search(run.out, std::regex("COM8   " + Quoted(pty) + ": permission denied: " +
                                                      cure + "\n")))
        << run.out << run.err;
}

}  // namespace
}  // namespace cli_test

namespace cli_test {
namespace {

// The other jobs of the command line, each against the device it talks to.
TEST(KestruneCli, OtherCommandsRunTheirJobs) {
    {
        Board board;
        const ProcessResult run = RunProcess(kCli, {"version", "--port", "COM3"},
                                             WithMap("COM3=" + board.sim.SlavePath()));
        EXPECT_EQ(run.status, 0) << run.err;
        ExpectLines(SplitLines(run.out), {"Connecting\\.{10}", "Com was closed",
                                          "Result: finished \\(version on COM3 .*\\)"});
        EXPECT_TRUE(board.sim.Heard().empty()) << "Read Version exchanges nothing";
    }
    {
        Board board;
        const ProcessResult run = RunProcess(kCli, {"status", "--port", "COM3", "--passes", "3"},
                                             WithMap("COM3=" + board.sim.SlavePath()));
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string status = Quoted(sim::Inverter::Options{}.statusLine);
        ExpectLines(SplitLines(run.out),
                    {status, status, status, "Com was closed", "Result: finished .*"});
    }
    {
        sim::Inverter::Options mcuRate;
        mcuRate.rateAfterBaud192 = 9600;
        Board board({}, mcuRate, sim::BootloaderKind::Mcu);
        TempFolder folder;
        const std::string image = folder.Write("mcu.hex", sim::demo::McuImageText(40));
        const ProcessResult run = RunProcess(kCli, {"mcu", "--port", "COM3", "--image", image},
                                             WithMap("COM3=" + board.sim.SlavePath()));
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(board.Holds(image));
    }
    {
        Board board({}, {}, sim::BootloaderKind::Module);
        TempFolder folder;
        const std::vector<std::string> image =
            kestrune::testing::ModuleImage({0x8000, 0x8010, 0x8020, 0x14000, 0x14010});
        std::string text;
        for (const std::string& line : image) text += line + "\r\n";
        const std::string path = folder.Write("module.s28", text);
        const ProcessResult run = RunProcess(
            kCli, {"module", "--port", "COM3", "--image", path, "--baud", "9600"},
            WithMap("COM3=" + board.sim.SlavePath()));
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        // The device holds the image's blocks (its S2 records), numbered from 1.
        std::map<int, std::string> blocks;
        for (std::size_t i = 1; i + 1 < image.size(); ++i) blocks[static_cast<int>(i)] = image[i];
        EXPECT_EQ(board.bootloader->StoredLines(), blocks);
    }
    for (const char* command : {"set-clock", "standby"}) {
        SCOPED_TRACE(command);
        sim::ModbusSlave::Options options;
        auto slave = std::make_shared<sim::ModbusSlave>(options);
        sim::Simulator simulator(slave);
        const ProcessResult run =
            RunProcess(kCli, {command, "--port", simulator.SlavePath(), "--slave", "1", "--yes"},
                       WithMap(""));
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        if (std::string(command) == "set-clock") {
            EXPECT_NE(run.out.find("Clock set\n"), std::string::npos) << run.out;
            const uint16_t century = slave->Register(275).value_or(0);
            EXPECT_EQ(century >> 8, '2') << "the year's first digit in the high byte";
        } else {
            EXPECT_NE(run.out.find("Turn to standby mode\n"), std::string::npos) << run.out;
            EXPECT_NE(run.out.find("Standby cycle confirmed\n"), std::string::npos) << run.out;
        }
    }
}

}  // namespace
}  // namespace cli_test
