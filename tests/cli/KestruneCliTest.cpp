// kestrune-cli as a technician and a production line's script run it: against simulated
// inverters on pseudo-terminals, with its whole output, exit status and what the device
// holds. The program under test is the test-only build (the same sources on a clock the
// tests speed up); Installation checks the program we ship.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/file.h>
#include <grp.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <regex>
#include <thread>

#include "image/Sha256.h"
#include "sim/ModbusSlave.h"
#include "tests/bootloader/BootloaderTestKit.h"
#include "tests/cli/Boards.h"
#include "tests/cli/Golden.h"

namespace cli_test {
namespace {

const std::string kCli = KESTRUNE_CLI_PATH;

ProcessOptions WithMap(const std::string& map, const char* timeScale = kTestTimeScale) {
    ProcessOptions options;
    options.env = {{"SERIAL_COM_MAP", map}, {"KESTRUNE_TEST_TIME_SCALE", timeScale}};
    return options;
}

std::string Hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFFu);
    return text;
}

// The lines of a good DSP run of an image of `blocks` lines, from the port's opening to
// its closing (the image's path is one line: the test folders' paths are short).
std::string GoodDspLog(const std::string& port, uint32_t blocks) {
    return port + " was opened!\n"
           "Connecting..........\n"
           "<image>\n"
           "Total blocks:" + std::to_string(blocks) + "\n"
           "Ereasing flash.............\n"
           "Ereased flash ok!\n"
           "Erase case time:#ms\n"
           "Program flash..........\n"
           "Verify flash data...............\n"
           "Verify flash data ok!\n"
           "Reflash  case time:#ms\n"
           "Com was closed\n";
}

TEST(KestruneCli, GoodDspRunLogsInTimeOrderAndTheDeviceHoldsTheImage) {
    Board board;
    TempFolder folder;
    const std::string image = folder.Write("dsp.hex", sim::demo::DspImageText(60));
    const ProcessResult run = RunProcess(
        kCli, {"dsp", "--port", "COM3", "--image", image, "--baud", "38400"},
        WithMap("COM3=" + board.sim.SlavePath()));
    EXPECT_EQ(run.status, 0) << run.err;
    const Placeholders values = {{board.sim.SlavePath(), "<pty>"},
                                 {image, "<image>"},
                                 {*image::FileSha256(image), "<sha>"}};
    EXPECT_EQ(Normalized(run.out, values),
              GoodDspLog("COM3", 63) +
                  "Result: finished (dsp on COM3 <pty>, image <image> sha256 <sha>, device sum " +
                  Hex4(board.bootloader->HeldSum()) + ", # s)\n");
    EXPECT_EQ(run.err, "");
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
    const Placeholders values = {{board.sim.SlavePath(), "<pty>"},
                                 {image, "<image>"},
                                 {*image::FileSha256(image), "<sha>"}};
    std::string expected;
    for (const char* line :
         {"<pty> was opened!", "Connecting..........", "<image>", "Total blocks:43",
          "Ereasing flash.............", "Ereased flash ok!", "Erase case time:#ms",
          "Program flash..........", "Verify flash data...............", "Verify flash data ok!",
          "Reflash  case time:#ms", "Com was closed"}) {
        expected += std::string(R"({"type":"log","t_ms":#,"severity":"info","text":")") + line +
                    "\"}\n";
    }
    expected += R"({"type":"result","command":"dsp","port":"<pty>","device":"<pty>",)"
                R"("usb_serial":null,"image":"<image>","image_sha256":"<sha>","image_blocks":43,)"
                R"("written_blocks":43,"device_sum":")" +
                Hex4(board.bootloader->HeldSum()) +
                R"(","outcome":"finished","exit_status":0,"started":"<time>","ended":"<time>",)"
                R"("duration_ms":#})"
                "\n";
    EXPECT_EQ(Normalized(WithoutProgress(run.out), values), expected);
    // The progress records: the erase by tens of percent, then the programming figures.
    for (const std::string& line : SplitLines(run.out)) {
        if (line.rfind(R"({"type":"progress")", 0) != 0) continue;
        EXPECT_TRUE(std::regex_match(
            line, std::regex(R"(\{"type":"progress","t_ms":\d+,"phase":"erasing","percent":\d+\})"
                             R"(|\{"type":"progress","t_ms":\d+,"phase":"programming","written":\d+,)"
                             R"("total":43,"percent":"\d+%","elapsed":"\d\d:\d\d","remaining":)"
                             R"("\d\d:\d\d","speed":"\d+ Blocks/Sec"\})")))
            << line;
    }
    EXPECT_TRUE(board.Holds(image));
}

// Each way a run can fail, with the whole output a script sees, its status and its
// outcome. An image that cannot be flashed ends before the port opens: the device hears
// nothing, not even the baud switch.
struct FailureCase {
    const char* what;
    sim::BootloaderOptions device;
    ImageTrouble image;
    const char* timeScale;
    int status;
    std::string log;      // the job's lines ("<image>" for its path)
    std::string error;    // the one line --quiet keeps besides the result
    std::string outcome;  // the result's
    bool imageSum;        // the result names the image's SHA-256
    bool deviceSum;       // the result names the device's sum
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.what;
}

const std::string kOpening = "COM5 was opened!\nConnecting..........\n<image>\nTotal blocks:33\n";
const std::string kErased =
    "Ereasing flash.............\nEreased flash ok!\nErase case time:#ms\n"
    "Program flash..........\n";

class KestruneCliFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(KestruneCliFailure, EndsWithItsStatusAndOutcomeAndSaysWhy) {
    const FailureCase& c = GetParam();
    TempFolder folder;
    const std::string text = sim::demo::DspImageText(30);
    // Damaged: the download cut short, no end record.
    const std::string image = PutImage(folder, "dsp.hex", c.image, text,
                                       text.substr(0, text.rfind(":00000001FF")));
    // Each run meets a device fresh from the factory: a failed run leaves it half done.
    auto runOnNewBoard = [&](std::vector<std::string> extra) {
        Board board(c.device);
        std::vector<std::string> args = {"dsp", "--port", "COM5", "--image", image};
        args.insert(args.end(), extra.begin(), extra.end());
        ProcessResult run = RunProcess(kCli, args, WithMap("COM5=" + board.sim.SlavePath(), c.timeScale));
        const bool imageRefused = c.outcome.rfind("image-refused", 0) == 0;
        EXPECT_EQ(board.sim.Heard().empty(), imageRefused) << "nothing reaches the device";
        const std::string result = ResultLine(c.outcome, "dsp on COM5 <pty>", c.imageSum, c.deviceSum);
        const std::optional<std::string> sha = image::FileSha256(image);
        const Placeholders values = {
            {board.sim.SlavePath(), "<pty>"}, {image, "<image>"}, {sha.value_or(""), "<sha>"}};
        run.out = std::regex_replace(Normalized(run.out, values),
                                     std::regex("device sum [0-9A-F]{4}"), "device sum <sum>");
        return std::pair{run, result};
    };
    const auto [run, result] = runOnNewBoard({});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.log + result);
    EXPECT_EQ(run.err, "");

    // --quiet keeps the error line and the result, nothing else.
    const auto [quiet, quietResult] = runOnNewBoard({"--quiet"});
    EXPECT_EQ(quiet.status, c.status);
    EXPECT_EQ(quiet.out, c.error + "\n" + quietResult);
}

// clang-format off
const FailureCase kFailures[] = {
    {"SilentBootloaderConnectFail", Silent(), ImageTrouble::None, "100", 1,
     kOpening + "connect fail\nCom was closed\n", "connect fail", "no-answer", true, false},
    {"LineNeverAcknowledgedWriteFail", DropsAck(7), ImageTrouble::None, "20", 1,
     kOpening + kErased + "Write fail!\nCom was closed\n", "Write fail!", "write-fail", true, false},
    {"WrongDeviceSumVerifyFail", WrongSum(), ImageTrouble::None, "20", 1,
     kOpening + kErased + "Verify flash data...............\nVerify flash data fail!\nCom was closed\n",
     "Verify flash data fail!", "verify-fail", true, true},
    {"ImageMissing", {}, ImageTrouble::Missing, "20", 1, "dsp.hex can not found!\n",
     "dsp.hex can not found!", "image-refused: missing", false, false},
    {"ImageEmpty", {}, ImageTrouble::Empty, "20", 1, "dsp.hex has no blocks!\n",
     "dsp.hex has no blocks!", "image-refused: empty", true, false},
    {"ImageIsAFolder", {}, ImageTrouble::Folder, "20", 1, "dsp.hex is a folder, not an image!\n",
     "dsp.hex is a folder, not an image!", "image-refused: folder", false, false},
    {"ImageIsAPipe", {}, ImageTrouble::Pipe, "20", 1, "dsp.hex can not be read!\n",
     "dsp.hex can not be read!", "image-refused: unreadable", false, false},
    {"ImageDamaged", {}, ImageTrouble::Damaged, "20", 1,
     "dsp.hex damaged at line 32: no end record (type 01) follows: the file is cut short\n",
     "dsp.hex damaged at line 32: no end record (type 01) follows: the file is cut short",
     "image-refused: damaged", true, false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Runs, KestruneCliFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.what); });

// A refused image in a production line's record: the outcome and why.
TEST(KestruneCli, JsonRecordOfARefusedImageSaysWhy) {
    Board board;
    TempFolder folder;
    const std::string image = folder.Write("mcu.hex", "");
    const ProcessResult run = RunProcess(
        kCli, {"mcu", "--port", board.sim.SlavePath(), "--image", image, "--json"}, WithMap(""));
    EXPECT_EQ(run.status, 1);
    const Placeholders values = {{board.sim.SlavePath(), "<pty>"},
                                 {image, "<image>"},
                                 {*image::FileSha256(image), "<sha>"}};
    EXPECT_EQ(Normalized(run.out, values),
              R"({"type":"log","t_ms":#,"severity":"error","text":"mcu.hex has no blocks!"})"
              "\n"
              R"({"type":"result","command":"mcu","port":"<pty>","device":"<pty>","usb_serial":null,)"
              R"("image":"<image>","image_sha256":"<sha>","image_blocks":0,"written_blocks":0,)"
              R"("device_sum":null,"outcome":"image-refused","image_reason":"empty","exit_status":1,)"
              R"("started":"<time>","ended":"<time>","duration_ms":#})"
              "\n");
    EXPECT_TRUE(board.sim.Heard().empty());
}

// A port the run cannot have: its reason on standard error, exit status 2, nothing sent.
TEST(KestruneCli, PortsThatCannotBeHadEndWithStatus2AndTheReason) {
    Board board;
    TempFolder folder;
    const std::string image = folder.Write("dsp.hex", sim::demo::DspImageText(10));
    const std::string pty = board.sim.SlavePath();
    const int holder = open(pty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);

    struct Case {
        std::vector<std::string> args;
        std::string err;
        std::string result;
    };
    const std::string sha = *image::FileSha256(image);
    const Case cases[] = {
        {{"dsp", "--port", "COM4", "--image", image},
         "kestrune-cli: COM4 (<pty>): in use by another program\n",
         "Result: port-refused (dsp on COM4 <pty>, image <image> sha256 <sha>, # s)\n"},
        {{"version", "--port", "/dev/kestrune-no-such-port"},
         "kestrune-cli: /dev/kestrune-no-such-port (/dev/kestrune-no-such-port): no such device\n",
         "Result: port-refused (version on /dev/kestrune-no-such-port, # s)\n"},
        {{"dsp", "--port", "COM9", "--image", image},
         "kestrune-cli: COM9 (/dev/kestrune-missing): no such device\n",
         "Result: port-refused (dsp on COM9 /dev/kestrune-missing, image <image> sha256 <sha>, # s)\n"},
        // COM0 is one of kestrune's ports; the table gives it no device.
        {{"version", "--port", "COM0"}, "kestrune-cli: COM0: no device (SERIAL_COM_MAP can give it one)\n",
         "Result: port-refused (version on COM0, # s)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const ProcessResult run =
            RunProcess(kCli, c.args, WithMap("COM0=,COM4=" + pty + ",COM9=/dev/kestrune-missing"));
        const Placeholders values = {{pty, "<pty>"}, {image, "<image>"}, {sha, "<sha>"}};
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(Normalized(run.err, values), c.err);
        EXPECT_EQ(Normalized(run.out, values), c.result);
    }
    close(holder);
    EXPECT_TRUE(board.sim.Heard().empty()) << "nothing is sent to a port we do not have";
}

TEST(KestruneCli, UsageErrorsNameTheArgumentAndShowTheUsage) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    const Case cases[] = {
        {{}, "no command given"},
        {{"flash", "--port", "COM1"}, "unknown command flash"},
        {{"dsp"}, "--port is required for dsp"},
        {{"dsp", "--port", "COM1", "--baud", "2400"},
         "--baud 2400: the rate must be 4800, 9600, 19200 or 38400"},
        {{"dsp", "--port", "COM1", "--baud"}, "option --baud needs a value"},
        {{"dsp", "--port=", "COM1"}, "option --port needs a value"},
        {{"dsp", "--port", "COM1", "--frobnicate"}, "unknown option --frobnicate"},
        {{"dsp", "--port", "COM1", "--json=yes"}, "option --json takes no value"},
        {{"mcu", "--port", "COM1", "--baud", "9600"}, "option --baud does not apply to mcu"},
        {{"list-ports", "--port", "COM1"}, "option --port does not apply to list-ports"},
        {{"standby", "--port", "COM1", "--slave", "0"}, "--slave 0: the address must be 1 to 247"},
        {{"status", "--port", "COM1", "--passes", "many"}, "--passes many: must be 1 to 1000000"},
        {{"module", "--port", "COM1"},
         "--image is required for module (a module image has no fixed name)"},
        {{"dsp", "--port", "PORT7"}, "--port PORT7: not a COM name (COM0 to COM29) or a device path"},
        {{"dsp", "--port", "COM30"}, "--port COM30: not a COM name (COM0 to COM29) or a device path"},
        {{"dsp", "mcu", "--port", "COM1"}, "unexpected argument mcu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const ProcessResult run = RunProcess(kCli, c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, std::string("kestrune-cli: ") + c.error +
                               "\nusage: kestrune-cli COMMAND [OPTIONS]\n"
                               "Try 'kestrune-cli --help' for more.\n");
        EXPECT_EQ(run.out, "");
    }
}

TEST(KestruneCli, HelpAndVersion) {
    // The help wins over anything else on the line, mistakes included.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"dsp", "-h"}, {"--frobnicate", "--help"}}) {
        const ProcessResult help = RunProcess(kCli, args);
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out, GoldenFile("kestrune-cli.help"));
        EXPECT_EQ(help.err, "");
    }
    const ProcessResult version = RunProcess(kCli, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "kestrune-cli " TOOLS_VERSION "\n");
}

TEST(KestruneCli, QuestionIsRefusedWithoutATerminalAndSkippedWithYes) {
    Board board;
    const ProcessResult refused =
        RunProcess(kCli, {"standby", "--port", board.sim.SlavePath()}, WithMap(""));
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "kestrune-cli: standby asks first: give --yes when input is no terminal\n");
    EXPECT_EQ(Normalized(refused.out, {{board.sim.SlavePath(), "<pty>"}}),
              "Result: not-confirmed (standby on <pty>, # s)\n");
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
    const Placeholders values = {{pty, "<pty>"}, {image, "<image>"}, {*image::FileSha256(image), "<sha>"}};

    Process first(kCli, {"dsp", "--port", "COM2", "--image", image}, WithMap("COM2=" + pty));
    target = first.Pid();
    const ProcessResult interrupted = first.Wait();
    const auto stoppedIn = std::chrono::steady_clock::now().time_since_epoch().count() - signalledAt;
    EXPECT_EQ(interrupted.status, 130) << interrupted.err;
    // The line that the stop cut short says so in the job's own words; the outcome says why.
    // (The 7FFE line, and with it the device's sum, comes near the image's end.)
    EXPECT_EQ(Normalized(interrupted.out, values),
              "COM2 was opened!\nConnecting..........\n<image>\nTotal blocks:403\n" + kErased +
                  "Write fail!\nCom was closed\n"
                  "Result: interrupted (dsp on COM2 <pty>, image <image> sha256 <sha>, # s)\n");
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
    std::vector<std::pair<std::string, std::string>> ports;
    for (int i = 0; i < 4; ++i) {
        boards.push_back(std::make_unique<Board>());
        images.push_back(folder.Write("dsp" + std::to_string(i) + ".hex",
                                      sim::demo::DspImageText(static_cast<uint32_t>(40 + 7 * i))));
        ports.emplace_back("COM" + std::to_string(11 + i), boards.back()->sim.SlavePath());
    }
    std::vector<std::unique_ptr<Process>> runs;
    for (int i = 0; i < 4; ++i) {
        runs.push_back(std::make_unique<Process>(
            kCli,
            std::vector<std::string>{"dsp", "--port", ports[static_cast<std::size_t>(i)].first,
                                     "--image", images[static_cast<std::size_t>(i)], "--quiet"},
            WithMap(OnlyPorts(ports))));
    }
    for (std::size_t i = 0; i < 4; ++i) {
        const ProcessResult run = runs[i]->Wait();
        EXPECT_EQ(run.status, 0) << run.err;
        const Placeholders values = {{ports[i].second, "<pty>"},
                                     {images[i], "<image>"},
                                     {*image::FileSha256(images[i]), "<sha>"}};
        EXPECT_EQ(Normalized(run.out, values),
                  "Result: finished (dsp on " + ports[i].first +
                      " <pty>, image <image> sha256 <sha>, device sum " +
                      Hex4(boards[i]->bootloader->HeldSum()) + ", # s)\n");
        EXPECT_TRUE(boards[i]->Holds(images[i])) << "board " << i;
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
    // Redrawn in place: what the terminal shows depends on the clock, but the line is
    // always taken away before a log line and drawn again after it.
    EXPECT_NE(live.out.find("\r\033[K["), std::string::npos) << "redrawn in place";
    EXPECT_TRUE(std::regex_search(live.out, std::regex(R"(\[#{20}\] 303/303 100%  \d\d:\d\d elapsed  \d\d:\d\d left  \d+ Blocks/Sec)")))
        << live.out;
    EXPECT_NE(live.out.find("Ereased flash ok!"), std::string::npos);

    // Into a file only the plain lines go.
    Board fresh;
    const ProcessResult plain = RunProcess(kCli, {"dsp", "--port", "COM1", "--image", image},
                                           WithMap("COM1=" + fresh.sim.SlavePath()));
    EXPECT_EQ(plain.status, 0);
    const Placeholders values = {{fresh.sim.SlavePath(), "<pty>"},
                                 {image, "<image>"},
                                 {*image::FileSha256(image), "<sha>"}};
    EXPECT_EQ(Normalized(plain.out, values),
              GoodDspLog("COM1", 303) +
                  "Result: finished (dsp on COM1 <pty>, image <image> sha256 <sha>, device sum " +
                  Hex4(fresh.bootloader->HeldSum()) + ", # s)\n");
}

TEST(KestruneCli, ListPortsShowsMappedAndBusyPortsWithTheReason) {
    Board free;
    Board busy;
    const int holder = open(busy.sim.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    const std::string map = OnlyPorts({{"COM6", free.sim.SlavePath()}, {"COM7", busy.sim.SlavePath()}});
    const Placeholders values = {{free.sim.SlavePath(), "<free>"}, {busy.sim.SlavePath(), "<busy>"}};
    const ProcessResult text = RunProcess(kCli, {"list-ports"}, WithMap(map));
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(Normalized(text.out, values),
              "COM6   <free>: available\n"
              "COM7   <busy>: in use by another program\n");
    const ProcessResult json = RunProcess(kCli, {"list-ports", "--json"}, WithMap(map));
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(Normalized(json.out, values),
              R"({"port":"COM6","device":"<free>","status":"available","reason":"available",)"
              R"("usb":null,"by_id":null})"
              "\n"
              R"({"port":"COM7","device":"<busy>","status":"busy",)"
              R"("reason":"in use by another program","usb":null,"by_id":null})"
              "\n");
    const ProcessResult none = RunProcess(kCli, {"list-ports"}, WithMap(OnlyPorts({})));
    EXPECT_EQ(none.out, "no serial ports found\n");
    close(holder);
}

TEST(KestruneCli, ListPortsNamesTheCureForAPortNotPermitted) {
    if (geteuid() == 0) {
        // The program runs as nobody, who must be able to reach it.
        std::string why;
        if (!NobodyCanRun(kCli, &why)) GTEST_SKIP() << why;
    }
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
    ProcessOptions options = WithMap(OnlyPorts({{"COM8", pty}}));
    options.asNobody = true;
    const ProcessResult run = RunProcess(kCli, {"list-ports"}, options);
    chown(pty.c_str(), info.st_uid, info.st_gid);
    chmod(pty.c_str(), info.st_mode & 07777);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string cure =
        asRoot ? "add the user to the dialout group \\(sudo usermod -aG dialout \\$USER\\), then "
                 "log out and in again: the group takes effect at a new login"
               : "<pty> belongs to .* so no group may open it and joining dialout does not help; .*";
    EXPECT_TRUE(std::regex_match(Normalized(run.out, {{pty, "<pty>"}}),
                                 std::regex("COM8   <pty>: permission denied: " + cure + "\n")))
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
        EXPECT_EQ(Normalized(run.out, {{board.sim.SlavePath(), "<pty>"}}),
                  "Connecting..........\nCom was closed\nResult: finished (version on COM3 <pty>, # s)\n");
        EXPECT_TRUE(board.sim.Heard().empty()) << "Read Version exchanges nothing";
    }
    {
        Board board;
        const ProcessResult run = RunProcess(kCli, {"status", "--port", "COM3", "--passes", "3"},
                                             WithMap("COM3=" + board.sim.SlavePath()));
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string status = sim::Inverter::Options{}.statusLine;
        EXPECT_EQ(Normalized(run.out, {{board.sim.SlavePath(), "<pty>"}}),
                  status + "\n" + status + "\n" + status +
                      "\nCom was closed\nResult: finished (status on COM3 <pty>, # s)\n");
    }
    {
        sim::Inverter::Options mcuRate;
        mcuRate.rateAfterBaud192 = 9600;
        Board board({}, mcuRate, sim::BootloaderKind::Mcu);
        TempFolder folder;
        const std::string image = folder.Write("mcu.hex", sim::demo::McuImageText(40));
        const ProcessResult run = RunProcess(kCli, {"mcu", "--port", "COM3", "--image", image},
                                             WithMap("COM3=" + board.sim.SlavePath()));
        EXPECT_EQ(run.status, 0) << run.err;
        const Placeholders values = {{board.sim.SlavePath(), "<pty>"}, {image, "<image>"}, {*image::FileSha256(image), "<sha>"}};
        EXPECT_EQ(Normalized(run.out, values),
                  "COM3 was opened!\nConnecting..........\n<image>\nTotal blocks:42\n" + kErased +
                      "Verify flash data...............\nVerify flash data ok!\n"
                      "Reflash  case time:#ms\nCom was closed\n"
                      "Result: finished (mcu on COM3 <pty>, image <image> sha256 <sha>, device sum " +
                      Hex4(board.bootloader->HeldSum()) + ", # s)\n");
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
        EXPECT_EQ(run.status, 0) << run.err;
        const Placeholders values = {{board.sim.SlavePath(), "<pty>"}, {path, "<image>"}, {*image::FileSha256(path), "<sha>"}};
        EXPECT_EQ(Normalized(run.out, values),
                  "COM3 was opened!\nConnecting..........\n<image>\n"
                  "Ereasing flash.............\nEreased flash ok!\nErase case time:#ms\n"
                  "Program flash..........\nReflash  case time:#ms\nCom was closed\n"
                  "Result: finished (module on COM3 <pty>, image <image> sha256 <sha>, # s)\n");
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
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string said = std::string(command) == "set-clock"
                                     ? "Clock set\n"
                                     : "Turn to standby mode\nStandby cycle confirmed\n";
        EXPECT_EQ(Normalized(run.out, {{simulator.SlavePath(), "<pty>"}}),
                  said + "Com was closed\nResult: finished (" + command + " on <pty>, # s)\n");
        if (std::string(command) == "set-clock") {
            const uint16_t century = slave->Register(275).value_or(0);
            EXPECT_EQ(century >> 8, '2') << "the year's first digit in the high byte";
        }
    }
}

}  // namespace
}  // namespace cli_test
