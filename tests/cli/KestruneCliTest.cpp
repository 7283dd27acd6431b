// kestrune-cli as a technician and a production line's script run it: against simulated
// inverters on pseudo-terminals, with its whole output, exit status and what the device
// holds. The program under test is the test-only build (the same sources on a clock the
// tests speed up); Installation checks the program we ship.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <thread>

#include "image/Sha256.h"
#include "runs/RunSteps.h"
#include "sim/ModbusSlave.h"
#include "tests/bootloader/BootloaderTestKit.h"
#include "tests/cli/Boards.h"
#include "tests/cli/Golden.h"
#include "tests/cli/RecordSchema.h"

namespace cli_test {
namespace {

const std::string kCli = KESTRUNE_CLI_PATH;

ProcessOptions WithMap(const std::string& map, const char* timeScale = kTestTimeScale) {
    ProcessOptions options;
    options.env = {{"SERIAL_COM_MAP", map}, {"KESTRUNE_TEST_TIME_SCALE", timeScale}};
    return options;
}

// This test program as another program's "in use by" names it: the process that holds the
// device.
std::string ThisProgramAsHolder() {
    std::string name;
    std::getline(std::ifstream("/proc/self/comm"), name);
    return name + " (pid " + std::to_string(getpid()) + ")";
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
    for (const sim::HeardCommand& command : board.sim.Heard()) {
        if (command.bytes.rfind("SD_", 0) == 0) {
            EXPECT_EQ(command.baud, 38400u) << "programmed at the rate asked for";
        }
    }
    EXPECT_EQ(board.inverter->Baud(), 2400u) << "the run closed: back at the service rate";
}

// A failed run's result says why in the job's few words, and where: a refused line and an
// unplugged adapter read apart.
TEST(KestruneCli, AFailedRunsResultSaysWhyAndAtWhichBlock) {
    TempFolder folder;
    const std::string image = folder.Write("dsp.hex", sim::demo::DspImageText(30));
    sim::BootloaderOptions unplugged;
    unplugged.hangupAfterLine = 4;
    struct Case {
        sim::BootloaderOptions device;
        std::string reason, atBlock;
    };
    const Case cases[] = {
        {DropsAck(7), "the device did not acknowledge block 7", "7"},
        {unplugged, "the port vanished at block 5", "5"},
        {Silent(), "no answer from the bootloader", "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        Board board(c.device);
        const ProcessResult run =
            RunProcess(kCli, {"dsp", "--port", board.sim.SlavePath(), "--image", image, "--json"}, WithMap(""));
        EXPECT_EQ(run.status, 1);
        const std::vector<std::string> lines = cli_test::SplitLines(run.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(Field(lines.back(), "reason"), c.reason) << lines.back();
        EXPECT_EQ(Field(lines.back(), "at_block"), c.atBlock);
        EXPECT_EQ(SchemaViolations(run.out), "");
    }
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
    // The baud switch's first attempt is acknowledged at once: one wait.
    std::string expected =
        R"({"type":"wait","t_ms":#,"text":"asking the inverter to switch to 19200, attempt 1 of 3",)"
        R"("what":"asking the inverter to switch to 19200","remaining_ms":9000,"attempt":1,"of":3})"
        "\n";
    for (const char* line :
         {"<pty> was opened!", "Connecting..........", "<image>", "Total blocks:43",
          "Ereasing flash.............", "Ereased flash ok!", "Erase case time:#ms",
          "Program flash..........", "Verify flash data...............", "Verify flash data ok!",
          "Reflash  case time:#ms", "Com was closed"}) {
        expected += std::string(R"({"type":"log","t_ms":#,"severity":"info","text":")") + line +
                    "\"}\n";
    }
    expected += R"({"type":"result","command":"dsp","version":")" + std::string(TOOLS_VERSION) +
                R"(","port":"<pty>",)"
                R"("device":"<pty>","usb_serial":null,"image":"<image>","image_sha256":"<sha>",)"
                R"("image_size":)" +
                std::to_string(std::filesystem::file_size(image)) +
                R"(,"image_blocks":43,)"
                R"("written_blocks":43,"device_sum":")" +
                Hex4(board.bootloader->HeldSum()) +
                R"(","outcome":"finished","exit_status":0,"started":"<time>","ended":"<time>",)"
                R"("duration_ms":#})"
                "\n";
    EXPECT_EQ(Normalized(WithoutProgress(run.out), values), expected);
    // The progress records: the erase by tens of percent, then the programming figures, as
    // numbers and as the dialog's texts.
    for (const std::string& line : SplitLines(run.out)) {
        if (line.rfind(R"({"type":"progress")", 0) != 0) continue;
        EXPECT_TRUE(std::regex_match(
            line,
            std::regex(R"(\{"type":"progress","t_ms":\d+,"phase":"erasing","percent":\d+\})"
                       R"(|\{"type":"progress","t_ms":\d+,"phase":"programming","written":\d+,)"
                       R"("total":43,"percent":\d+,"elapsed_s":\d+,"remaining_s":\d+,)"
                       R"("blocks_per_s":\d+,"percent_text":"\d+%","elapsed":"\d\d:\d\d",)"
                       R"("remaining":"\d\d:\d\d","speed":"\d+ Blocks/Sec"\})")))
            << line;
    }
    EXPECT_EQ(SchemaViolations(run.out), "");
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

// A device that claims to hold lines already skips the erase.
const std::string kResumeLog =
    "Ereased flash ok!\nErase case time:#ms\nProgram flash..........\n";

sim::BootloaderOptions NoSum() {
    sim::BootloaderOptions options;
    options.knowsSum = false;
    return options;
}

sim::BootloaderOptions KeptLines(int lines) {
    sim::BootloaderOptions options;
    options.keptLines = lines;
    return options;
}

sim::BootloaderOptions HangsUpAt(const std::string& command) {
    sim::BootloaderOptions options;
    options.hangupAt = command;
    return options;
}

sim::BootloaderOptions ClaimsResumePoint(int line) {
    sim::BootloaderOptions options;
    options.claimedResumeLine = line;
    return options;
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
        if (c.outcome == "resume-not-trusted") {
            EXPECT_TRUE(board.bootloader->DataNumbers().empty()) << "no line for a point not trusted";
        }
        const std::string result = ResultLine(c.outcome, "dsp on COM5 <pty>", c.imageSum, c.deviceSum);
        const std::optional<std::string> sha = image::FileSha256(image);
        const Placeholders values = {{board.sim.SlavePath(), "<pty>"},
                                     {image, "<image>"},
                                     {folder.Path(), "<folder>"},
                                     {sha.value_or(""), "<sha>"}};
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
    {"ResumePointPastTheImageNotTrusted", ClaimsResumePoint(9999), ImageTrouble::None, "20", 1,
     kOpening + kResumeLog + "Resume point 9999 is past the image's 33 lines: not trusted\nCom was closed\n",
     "Resume point 9999 is past the image's 33 lines: not trusted", "resume-not-trusted", true, false},
    // Finished, but nothing was compared: status 3, and --quiet keeps the warning.
    {"DeviceWithoutSumUnverified", NoSum(), ImageTrouble::None, "20", 3,
     kOpening + kErased + "Verify flash data...............\n" + runs::kNoSumWarning +
         "\nReflash  case time:#ms\nCom was closed\n",
     runs::kNoSumWarning, "unverified: no-sum", true, false},
    {"KeptLinesOfAnotherImageResumedPastTheCheckUnverified", KeptLines(32), ImageTrouble::None, "20", 3,
     kOpening + kResumeLog + runs::kResumedPastCheckWarning + "\nReflash  case time:#ms\nCom was closed\n",
     runs::kResumedPastCheckWarning, "unverified: resumed-past-check", true, false},
    {"LineDropsAsSvGoesOutWriteFail", HangsUpAt("SV"), ImageTrouble::None, "20", 1,
     kOpening + kErased + "Verify flash data...............\nVerify flash data ok!\n" +
         runs::kFinishNotDelivered + "\nCom was closed\n",
     runs::kFinishNotDelivered, "write-fail", true, true},
    {"ImageMissing", {}, ImageTrouble::Missing, "20", 1, "dsp.hex can not found!\nLooked in <folder>\n",
     "dsp.hex can not found!", "image-refused: missing", false, false},
    {"ImageEmpty", {}, ImageTrouble::Empty, "20", 1, "dsp.hex has no blocks!\n",
     "dsp.hex has no blocks!", "image-refused: empty", true, false},
    {"ImageIsAFolder", {}, ImageTrouble::Folder, "20", 1,
     "dsp.hex is a folder, not an image!\nLooked in <folder>\n",
     "dsp.hex is a folder, not an image!", "image-refused: folder", false, false},
    {"ImageIsAPipe", {}, ImageTrouble::Pipe, "20", 1, "dsp.hex can not be read!\nLooked in <folder>\n",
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
    EXPECT_EQ(
        Normalized(run.out, values),
        R"({"type":"log","t_ms":#,"severity":"error","text":"mcu.hex has no blocks!"})"
        "\n"
        R"({"type":"result","command":"mcu","version":")" +
            std::string(TOOLS_VERSION) +
            R"(","port":"<pty>","device":"<pty>","usb_serial":null,)"
            R"("image":"<image>","image_sha256":"<sha>","image_size":0,"image_blocks":0,)"
            R"("written_blocks":0,)"
            R"("device_sum":null,"outcome":"image-refused","image_reason":"empty","exit_status":1,)"
            R"("started":"<time>","ended":"<time>","duration_ms":#})"
            "\n");
    EXPECT_EQ(SchemaViolations(run.out), "");
    EXPECT_TRUE(board.sim.Heard().empty());
}

// A run the device did not confirm: its warning line and the result's reason, as a
// script reads them, every record by the schema.
TEST(KestruneCli, JsonRecordOfAnUnverifiedRunSaysWhy) {
    Board board(NoSum());
    TempFolder folder;
    const std::string image = folder.Write("dsp.hex", sim::demo::DspImageText(30));
    const ProcessResult run =
        RunProcess(kCli, {"dsp", "--port", board.sim.SlavePath(), "--image", image, "--json"},
                   WithMap("", "20"));
    EXPECT_EQ(run.status, 3);
    const std::string warning =
        std::string(R"({"type":"log","t_ms":#,"severity":"warning","text":")") +
        R"(The device did not confirm the image (it answered \"SUM\" without a )" +
        R"(sum): check the board before use"})";
    const std::string out = Normalized(run.out, {});
    EXPECT_NE(out.find(warning), std::string::npos) << out;
    EXPECT_NE(out.find(R"("outcome":"unverified","unverified_reason":"no-sum","exit_status":3,)"),
              std::string::npos)
        << out;
    EXPECT_EQ(SchemaViolations(run.out), "");
    EXPECT_TRUE(board.Holds(image));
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
         "kestrune-cli: COM4 (<pty>): in use by <holder>\n",
         "Result: port-refused (dsp on COM4 <pty>, image <image> sha256 <sha>, # s)\n"},
        {{"version", "--port", "/dev/kestrune-no-such-port"},
         "kestrune-cli: /dev/kestrune-no-such-port (/dev/kestrune-no-such-port): no such device\n",
         "Result: port-refused (version on /dev/kestrune-no-such-port, # s)\n"},
        {{"dsp", "--port", "COM9", "--image", image},
         "kestrune-cli: COM9 (/dev/kestrune-missing): no such device\n",
         "Result: port-refused (dsp on COM9 /dev/kestrune-missing, image <image> sha256 <sha>, # "
         "s)\n"},
        // COM0 is one of kestrune's ports; the table gives it no device.
        {{"version", "--port", "COM0"},
         "kestrune-cli: COM0: no device (SERIAL_COM_MAP can give it one)\n",
         "Result: port-refused (version on COM0, # s)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const ProcessResult run =
            RunProcess(kCli, c.args, WithMap("COM0=,COM4=" + pty + ",COM9=/dev/kestrune-missing"));
        const Placeholders values = {{pty, "<pty>"},
                                     {image, "<image>"},
                                     {sha, "<sha>"},
                                     {ThisProgramAsHolder(), "<holder>"}};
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

// Nearly right is refused, never guessed: every command line here is wrong in one way, and
// each is refused with status 2 and one line before the port is opened, with a board on
// the port that the line names.
TEST(KestruneCli, BadCommandLinesAreRefusedBeforeAnyByteIsSent) {
    Board board;
    TempFolder folder;
    const std::string image = folder.Write("dsp.hex", sim::demo::DspImageText(20));
    const std::string pty = board.sim.SlavePath();
    const std::string goodMap = "COM3=" + pty;
    struct Case {
        std::vector<std::string> args;
        std::string error;
        std::string map = "";  // empty: the good map
    };
    const std::vector<Case> cases = {
        {{}, "no command given"},
        {{"flash", "--port", "COM3"}, "unknown command flash"},
        {{"DSP", "--port", "COM3"}, "unknown command DSP"},
        {{"dsp"}, "--port is required for dsp"},
        {{"dsp", "--port", "COM3", "--baud", "2400"},
         "--baud 2400: the rate must be 4800, 9600, 19200 or 38400"},
        {{"dsp", "--port", "COM3", "--baud", "4294986496"},
         "--baud 4294986496: the rate must be 4800, 9600, 19200 or 38400"},
        {{"dsp", "--port", "COM3", "--baud", "18446744073709570816"},
         "--baud 18446744073709570816: the rate must be 4800, 9600, 19200 or 38400"},
        {{"dsp", "--port", "COM3", "--baud", "-19200"},
         "--baud -19200: the rate must be 4800, 9600, 19200 or 38400"},
        {{"dsp", "--port", "COM3", "--baud", "+19200"},
         "--baud +19200: the rate must be 4800, 9600, 19200 or 38400"},
        {{"dsp", "--port", "COM3", "--baud", " 19200"},
         "--baud  19200: the rate must be 4800, 9600, 19200 or 38400"},
        {{"dsp", "--port", "COM3", "--baud", "19200 "},
         "--baud 19200 : the rate must be 4800, 9600, 19200 or 38400"},
        {{"dsp", "--port", "COM3", "--baud", "19200.0"},
         "--baud 19200.0: the rate must be 4800, 9600, 19200 or 38400"},
        {{"dsp", "--port", "COM3", "--baud", "0x4B00"},
         "--baud 0x4B00: the rate must be 4800, 9600, 19200 or 38400"},
        {{"dsp", "--port", "COM3", "--baud", "19k2"},
         "--baud 19k2: the rate must be 4800, 9600, 19200 or 38400"},
        {{"dsp", "--port", "COM3", "--baud"}, "option --baud needs a value"},
        {{"dsp", "--port", "COM3", "--baud="}, "option --baud needs a value"},
        {{"dsp", "--port=", "COM3"}, "option --port needs a value"},
        {{"dsp", "--port", "COM3", "--image"}, "option --image needs a value"},
        {{"dsp", "--port", "COM3", "--log"}, "option --log needs a value"},
        {{"dsp", "--port", "COM3", "--frobnicate"}, "unknown option --frobnicate"},
        {{"dsp", "--port", "COM3", "-p"}, "unknown option -p"},
        {{"dsp", "--port", "COM3", "--Port", "COM3"}, "unknown option --Port"},
        {{"dsp", "--port", "COM3", "--json=yes"}, "option --json takes no value"},
        {{"dsp", "--port", "COM3", "--quiet=1"}, "option --quiet takes no value"},
        {{"mcu", "--port", "COM3", "--baud", "9600"}, "option --baud does not apply to mcu"},
        {{"status", "--port", "COM3", "--baud", "9600"}, "option --baud does not apply to status"},
        {{"status", "--port", "COM3", "--slave", "2"}, "option --slave does not apply to status"},
        {{"version", "--port", "COM3", "--image", image},
         "option --image does not apply to version"},
        {{"dsp", "--port", "COM3", "--passes", "3"}, "option --passes does not apply to dsp"},
        {{"list-ports", "--port", "COM3"}, "option --port does not apply to list-ports"},
        {{"check", "dsp", "--port", "COM3"}, "option --port does not apply to check"},
        {{"standby", "--port", "COM3", "--slave", "0"}, "--slave 0: the address must be 1 to 247"},
        {{"standby", "--port", "COM3", "--slave", "248"},
         "--slave 248: the address must be 1 to 247"},
        {{"standby", "--port", "COM3", "--slave", "4294967297"},
         "--slave 4294967297: the address must be 1 to 247"},
        {{"set-clock", "--port", "COM3", "--slave", "1e2"},
         "--slave 1e2: the address must be 1 to 247"},
        {{"set-clock", "--port", "COM3", "--baud", "1200"},
         "--baud 1200: the rate must be 2400, 4800, 9600, 19200 or 38400"},
        {{"set-clock", "--port", "COM3", "--baud", "4294969696"},
         "--baud 4294969696: the rate must be 2400, 4800, 9600, 19200 or 38400"},
        {{"status", "--port", "COM3", "--passes", "many"}, "--passes many: must be 1 to 1000000"},
        {{"status", "--port", "COM3", "--passes", "0"}, "--passes 0: must be 1 to 1000000"},
        {{"status", "--port", "COM3", "--passes", "4294967297"},
         "--passes 4294967297: must be 1 to 1000000"},
        {{"module", "--port", "COM3"},
         "--image is required for module (a module image has no fixed name)"},
        {{"dsp", "--port", "PORT7"},
         "--port PORT7: not a COM name (COM0 to COM29) or a device path"},
        {{"dsp", "--port", "COM30"},
         "--port COM30: not a COM name (COM0 to COM29) or a device path"},
        {{"dsp", "--port", "dev/ttyUSB0"},
         "--port dev/ttyUSB0: not a COM name (COM0 to COM29) or a device path"},
        {{"dsp", "mcu", "--port", "COM3"}, "unexpected argument mcu"},
        {{"check"}, "check: say which: dsp, mcu or module"},
        {{"check", "flash"}, "check flash: say which: dsp, mcu or module"},
        {{"check", "dsp", "mcu"}, "unexpected argument mcu"},
        // The last of a repeated option is not taken: it may be the wrong one.
        {{"dsp", "--port", "COM4", "--port", "COM3", "--image", image},
         "option --port given twice"},
        {{"dsp", "--port", "COM3", "--image", image, "--image", image},
         "option --image given twice"},
        {{"dsp", "--port", "COM3", "--baud", "9600", "--baud", "19200"},
         "option --baud given twice"},
        {{"standby", "--port", "COM3", "--yes", "--yes"}, "option --yes given twice"},
        {{"dsp", "--port", "COM3", "--json", "--json"}, "option --json given twice"},
        {{"dsp", "--port", "COM3", "--quiet", "--quiet"}, "option --quiet given twice"},
        {{"set-clock", "--port", "COM3", "--slave=1", "--slave", "2"},
         "option --slave given twice"},
        // After "--" nothing is an option.
        {{"dsp", "--port", "COM3", "--", "--image", image}, "unexpected argument --image"},
        {{"--", "--port", "COM3", "dsp"}, "unknown command --port"},
        // A map that is nearly right opens nothing, not even the port it names well.
        {{"dsp", "--port", "COM3", "--image", image},
         "SERIAL_COM_MAP entry \"COM4=pts/1\": pts/1 is not a device path (/dev/...)",
         goodMap + ",COM4=pts/1"},
        {{"dsp", "--port", "COM3", "--image", image},
         "SERIAL_COM_MAP entry \"COM3" + pty + "\": no \"=\" (COM<n>=/dev/<device>)",
         "COM3" + pty},
        {{"version", "--port", "COM3"},
         "SERIAL_COM_MAP entry \"COM33=/dev/null\": COM33 is not a COM name (COM0 to COM29)",
         goodMap + ",COM33=/dev/null"},
        {{"list-ports"},
         "SERIAL_COM_MAP entry \"COM7=./ttyUSB0\": ./ttyUSB0 is not a device path (/dev/...)",
         goodMap + ",COM7=./ttyUSB0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ProcessResult run =
            RunProcess(kCli, c.args, WithMap(c.map.empty() ? goodMap : c.map));
        EXPECT_EQ(Refusal(run, "kestrune-cli"), c.error);
    }
    EXPECT_TRUE(board.sim.Heard().empty()) << "nothing reached the board";
}

// A file name that is not UTF-8 (a Latin-1 one) is written as the characters of its bytes:
// the record stays readable, whole, for every JSON reader.
TEST(KestruneCli, JsonRecordsAreValidUtf8ForAnyFileName) {
    TempFolder folder;
    const std::string image = folder.Write("bo\xe9te.hex", sim::demo::DspImageText(20));
    const ProcessResult check = RunProcess(kCli, {"check", "dsp", "--image", image, "--json"});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(SchemaViolations(check.out), "");
    EXPECT_NE(check.out.find(R"(bo\u00e9te.hex")"), std::string::npos) << check.out;
    Board board;
    const ProcessResult run = RunProcess(
        kCli, {"dsp", "--port", board.sim.SlavePath(), "--image", image, "--json"}, WithMap(""));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(SchemaViolations(run.out), "");
    EXPECT_NE(run.out.find(R"(bo\u00e9te.hex")"), std::string::npos) << run.out;
}

// --verbose is the wire trace that SERIAL_TRACE=1 gives: every command and reply, stamped.
TEST(KestruneCli, VerboseTracesTheWire) {
    Board board;
    TempFolder folder;
    const std::string image = folder.Write("dsp.hex", sim::demo::DspImageText(20));
    ProcessOptions options = WithMap("COM3=" + board.sim.SlavePath());
    options.env["SERIAL_TRACE"] = "0";
    const ProcessResult plain =
        RunProcess(kCli, {"dsp", "--port", "COM3", "--image", image}, options);
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err, "");
    Board second;
    options = WithMap("COM3=" + second.sim.SlavePath());
    options.env["SERIAL_TRACE"] = "0";
    const ProcessResult traced =
        RunProcess(kCli, {"dsp", "--port", "COM3", "--image", image, "--verbose"}, options);
    EXPECT_EQ(traced.status, 0) << traced.err;
    EXPECT_EQ(SplitLines(traced.out).size(), SplitLines(plain.out).size())
        << "the trace goes to standard error only";
    EXPECT_TRUE(std::regex_search(traced.err, std::regex(R"((^|\n) *[0-9]+ TX \^S008BAUD192\\r)")))
        << traced.err.substr(0, 400);
    EXPECT_TRUE(std::regex_search(traced.err, std::regex(R"(\^D006ACK)"))) << "the replies too";
}

// status names the reply's fields with their units; in JSON they come by name beside the
// line as it came. A reply that is no status line is shown as it came, never as a reading.
TEST(KestruneCli, StatusNamesTheFieldsWithTheirUnits) {
    Board board;
    const ProcessOptions options = WithMap("COM3=" + board.sim.SlavePath());
    const ProcessResult text =
        RunProcess(kCli, {"status", "--port", "COM3", "--passes", "1"}, options);
    EXPECT_EQ(text.status, 0) << text.err;
    const std::vector<std::string> lines = SplitLines(text.out);
    ASSERT_EQ(lines.size(), 24u) << text.out;
    EXPECT_EQ(lines[0], "Status reply 1:");
    EXPECT_EQ(lines[1], "  grid voltage: 230.0 V");
    EXPECT_EQ(lines[5], "  output apparent power: 115 VA");
    EXPECT_EQ(lines[9], "  battery voltage: 26.50 V");
    EXPECT_EQ(lines[12], "  heat sink temperature: 35 degrees C");
    EXPECT_EQ(lines[17], "  status bits b7..b0: 00010000");
    const ProcessResult json =
        RunProcess(kCli, {"status", "--port", "COM3", "--passes", "1", "--json"}, options);
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(SchemaViolations(json.out), "");
    const std::string reply = SplitLines(json.out).front();
    EXPECT_NE(reply.find(std::string(R"("text":")") + sim::Inverter::Options{}.statusLine + "\""),
              std::string::npos)
        << reply;
    EXPECT_NE(reply.find(R"("grid_voltage":230.0,)"), std::string::npos) << reply;
    EXPECT_NE(reply.find(R"("output_apparent_power":115,)"), std::string::npos) << reply;
    EXPECT_NE(reply.find(R"("status_bits":"00010000")"), std::string::npos) << reply;
    EXPECT_NE(reply.find(R"("status_bits_high":"010"})"), std::string::npos) << reply;
}

// A value is the value, whatever it looks like; "--" ends the options.
TEST(KestruneCli, AValueThatLooksLikeAnOptionIsTheValue) {
    TempFolder folder;
    const std::string image = folder.Write("--help", sim::demo::DspImageText(20));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"check", "dsp", "--image", image},
          {"check", "--image", "--help", "dsp"},
          {"check", "--image=--help", "--", "dsp"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        ProcessOptions options;
        options.workingFolder = folder.Path();
        const ProcessResult run = RunProcess(kCli, args, options);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(folder.Path() + "/--help"), std::string::npos) << run.out;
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

// Ctrl-C, and the SIGHUP of an SSH connection that drops (whose result, with the terminal
// gone, is kept by --log): the run ends at once, the port is restored, the next run resumes.
TEST(KestruneCli, StopSignalsEndTheRunAndTheNextRunSendsOnlyTheRest) {
    struct Case {
        const char* what;
        int signal;
        bool log;
    };
    for (const Case c : {Case{"Ctrl-C", SIGINT, false}, Case{"hang-up", SIGHUP, true}}) {
        SCOPED_TRACE(c.what);
        sim::BootloaderOptions options;
        std::atomic<pid_t> target{-1};
        std::atomic<std::chrono::steady_clock::rep> signalledAt{0};
        options.onLine = [&](const std::string& line) {
            if (line.rfind("SD_0100", 0) == 0 && target.load() > 0) {
                signalledAt = std::chrono::steady_clock::now().time_since_epoch().count();
                // The device answers this line only once the program has the signal.
                InterruptAndWaitTaken(target.exchange(-1), c.signal);
            }
        };
        Board board(options);
        TempFolder folder;
        const std::string image = folder.Write("dsp.hex", sim::demo::DspImageText(400));
        const std::string pty = board.sim.SlavePath();
        const termios before = LineSettings(pty);
        const Placeholders values = {
            {pty, "<pty>"}, {image, "<image>"}, {*image::FileSha256(image), "<sha>"}};

        const std::string log = folder.Path() + "/run.log";
        std::vector<std::string> args = {"dsp", "--port", "COM2", "--image", image};
        if (c.log) args.insert(args.end(), {"--log", log});
        Process first(kCli, args, WithMap("COM2=" + pty));
        target = first.Pid();
        const ProcessResult interrupted = first.Wait();
        const auto stoppedIn =
            std::chrono::steady_clock::now().time_since_epoch().count() - signalledAt;
        EXPECT_EQ(interrupted.status, 130) << interrupted.err;
        // A stop is logged as a stop, never as the failure of the line it cut short.
        // (The 7FFE line, and with it the device's sum, comes near the image's end.)
        EXPECT_EQ(Normalized(interrupted.out, values),
                  "COM2 was opened!\nConnecting..........\n<image>\nTotal blocks:403\n" + kErased +
                      "Stopped: nothing more is sent\nCom was closed\n"
                      "Result: interrupted (dsp on COM2 <pty>, image <image> sha256 <sha>, # s)\n");
        if (c.log) {
            const std::vector<std::string> logged = SplitLines(ReadWholeFile(log));
            ASSERT_FALSE(logged.empty());
            EXPECT_TRUE(std::regex_match(
                Normalized(logged.back(), values),
                std::regex(
                    R"(\d{4}-\d\d-\d\dT[0-9:.]+Z Result: interrupted \(dsp on COM2 <pty>, image <image> sha256 <sha>, # s\))")))
                << logged.back();
        }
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
        EXPECT_EQ(numbers[sentBefore], held + 1)
            << "the resumed run begins after the last line held";
        EXPECT_EQ(numbers.size() - sentBefore, static_cast<std::size_t>(403 - held));
        EXPECT_TRUE(board.Holds(image));
    }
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
    // The busy port names the program that holds it: this test.
    const Placeholders values = {{free.sim.SlavePath(), "<free>"},
                                 {busy.sim.SlavePath(), "<busy>"},
                                 {ThisProgramAsHolder(), "<holder>"}};
    const ProcessResult text = RunProcess(kCli, {"list-ports"}, WithMap(map));
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(Normalized(text.out, values),
              "COM6   <free>: available\n"
              "COM7   <busy>: in use by <holder>\n");
    const ProcessResult json = RunProcess(kCli, {"list-ports", "--json"}, WithMap(map));
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(Normalized(json.out, values),
              R"({"port":"COM6","device":"<free>","status":"available","reason":"available",)"
              R"("usb":null,"by_id":null})"
              "\n"
              R"({"port":"COM7","device":"<busy>","status":"busy",)"
              R"("reason":"in use by <holder>","usb":null,"by_id":null})"
              "\n");
    EXPECT_EQ(SchemaViolations(json.out), "");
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
    [[maybe_unused]] const int restored = chown(pty.c_str(), info.st_uid, info.st_gid);
    chmod(pty.c_str(), info.st_mode & 07777);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string normalized = Normalized(run.out, {{pty, "<pty>"}});
    if (asRoot) {
        EXPECT_EQ(normalized,
                  "COM8   <pty>: permission denied: add the user to the dialout group (sudo "
                  "usermod -aG dialout $USER), then log out and in again: the group takes effect "
                  "at a new login\n")
            << run.err;
    } else {
        EXPECT_TRUE(std::regex_match(
            normalized, std::regex("COM8   <pty>: permission denied: <pty> belongs to .* so no "
                                   "group may open it and joining dialout does not help; .*\n")))
            << run.out << run.err;
    }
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
        const ProcessResult run =
            RunProcess(kCli, {"status", "--port", "COM3", "--passes", "3", "--raw"},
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
        const ProcessResult run = RunProcess(
            kCli,
            {command, "--port", simulator.SlavePath(), "--slave", "1", "--yes", "--baud", "2400"},
            WithMap(""));
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string said = std::string(command) == "set-clock"
                                     ? "Clock set\n"
                                     : "Turn to standby mode\nStandby cycle confirmed\n";
        // The time set, as it was set: this computer's local time.
        const std::string out = std::regex_replace(
            run.out,
            std::regex(
                R"(Clock set to \d{4}-\d\d-\d\d \d\d:\d\d:\d\d \(this computer's local time\))"),
            "Clock set");
        EXPECT_EQ(Normalized(out, {{simulator.SlavePath(), "<pty>"}}),
                  said + "Com was closed\nResult: finished (" + command + " on <pty>, # s)\n");
        if (std::string(command) == "set-clock") {
            const uint16_t century = slave->Register(275).value_or(0);
            EXPECT_EQ(century >> 8, '2') << "the year's first digit in the high byte";
        }
    }
}

}  // namespace
}  // namespace cli_test

namespace cli_test {
namespace {

// The record of the given type, the last one if there are several.
std::string LastRecord(const std::string& output, const std::string& type) {
    std::string found;
    for (const std::string& line : SplitLines(output)) {
        if (line.rfind("{\"type\":\"" + type + "\"", 0) == 0) found = line;
    }
    return found;
}

// An inverter that still sits in its bootloader after a run that was cut short hears the
// baud switch but does not answer it: the run waits three attempts before it goes on.
TEST(KestruneCli, WaitsNameWhatTheyWaitForOnTheTerminalAndInJson) {
    sim::Inverter::Options silentSwitch;
    silentSwitch.ackBaudSwitch = false;
    TempFolder folder;
    const std::string image = folder.Write("dsp.hex", sim::demo::DspImageText(20));
    const std::string asking = "asking the inverter to switch to 19200, attempt ";

    Board onTerminal({}, silentSwitch);
    ProcessOptions terminal = WithMap("COM1=" + onTerminal.sim.SlavePath(), "100");
    terminal.terminal = true;
    const ProcessResult live =
        RunProcess(kCli, {"dsp", "--port", "COM1", "--image", image}, terminal);
    EXPECT_EQ(live.status, 0) << live.out;
    // Each attempt on the live line, drawn in place, before the port's first log line.
    std::size_t at = 0;
    for (const char* attempt : {"1 of 3", "2 of 3", "3 of 3"}) {
        at = live.out.find("\r\033[K" + asking + attempt, at);
        EXPECT_NE(at, std::string::npos) << attempt << " in " << live.out;
    }
    EXPECT_LT(at, live.out.find("COM1 was opened!"));

    Board inJson({}, silentSwitch);
    const ProcessResult json =
        RunProcess(kCli, {"dsp", "--port", "COM1", "--image", image, "--json"},
                   WithMap("COM1=" + inJson.sim.SlavePath(), "100"));
    EXPECT_EQ(json.status, 0) << json.err;
    std::string waits;
    for (const std::string& line : SplitLines(Normalized(json.out))) {
        if (line.rfind(R"({"type":"wait")", 0) == 0) waits += line + "\n";
    }
    std::string expected;
    for (const char* attempt : {"1", "2", "3"}) {
        expected += R"({"type":"wait","t_ms":#,"text":")" + asking + attempt +
                    R"( of 3","what":"asking the inverter to switch to 19200","remaining_ms":9000,)"
                    R"("attempt":)" +
                    std::string(attempt) +
                    R"(,"of":3})"
                    "\n";
    }
    EXPECT_EQ(waits, expected);
    EXPECT_EQ(SchemaViolations(json.out), "");

    // Into a file: the log's lines as they always were, no word of the waits.
    Board plain({}, silentSwitch);
    const ProcessResult text = RunProcess(kCli, {"dsp", "--port", "COM1", "--image", image},
                                          WithMap("COM1=" + plain.sim.SlavePath(), "100"));
    EXPECT_EQ(text.status, 0);
    const Placeholders values = {
        {plain.sim.SlavePath(), "<pty>"}, {image, "<image>"}, {*image::FileSha256(image), "<sha>"}};
    EXPECT_EQ(Normalized(text.out, values),
              GoodDspLog("COM1", 23) +
                  "Result: finished (dsp on COM1 <pty>, image <image> sha256 <sha>, device sum " +
                  Hex4(plain.bootloader->HeldSum()) + ", # s)\n");
}

// What check tells of an image is what a run does with it: the blocks the job counts, the
// data commands the device receives, and the sum the device answers when it is asked.
TEST(KestruneCli, CheckSaysWhatARunAgainstTheDeviceThenDoes) {
    struct Case {
        const char* job;
        sim::BootloaderKind device;
        std::string image;  // its text
        const char* baud;
    };
    std::string module;
    for (const std::string& line : kestrune::testing::ModuleImage(
             {0x8000, 0x8010, 0xC000, 0x13FF0, 0x14000, 0x1BFFF, 0x1C000})) {
        module += line + "\n";
    }
    const Case cases[] = {
        {"dsp", sim::BootloaderKind::Dsp, sim::demo::DspImageText(50), "19200"},
        {"mcu", sim::BootloaderKind::Mcu, sim::demo::McuImageText(40), nullptr},
        {"module", sim::BootloaderKind::Module, module, "9600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job);
        TempFolder folder;
        const std::string image = folder.Write(std::string("image.") + c.job, c.image);
        const ProcessResult check =
            RunProcess(kCli, {"check", c.job, "--image", image, "--json"}, WithMap(""));
        EXPECT_EQ(check.status, 0) << check.out << check.err;
        EXPECT_EQ(SchemaViolations(check.out), "");
        const std::string told = LastRecord(check.out, "result");

        sim::Inverter::Options inverter;
        if (c.device == sim::BootloaderKind::Mcu) inverter.rateAfterBaud192 = 9600;
        Board board({}, inverter, c.device);
        std::vector<std::string> args = {c.job, "--port", "COM3", "--image", image, "--json"};
        if (c.baud != nullptr) args.insert(args.end(), {"--baud", c.baud});
        const ProcessResult run = RunProcess(kCli, args, WithMap("COM3=" + board.sim.SlavePath()));
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(SchemaViolations(run.out), "");
        const std::string result = LastRecord(run.out, "result");

        EXPECT_EQ(CheckAgainstRun(told, result, board.bootloader->DataNumbers().size()), "")
            << told << "\n" << result;
        EXPECT_EQ(Field(result, "outcome"), "finished");
    }
}

// check in words, for the technician: the whole output of an image the job takes, and of
// each it refuses (exit status 1, the job's own line). No port is named, none is opened.
TEST(KestruneCli, CheckTellsTheImageAndTheVerdictOfTheJob) {
    TempFolder folder;
    std::string good;
    for (const std::string& line : kestrune::testing::IntelImage(6, 4)) good += line + "\n";
    std::vector<std::string> lines = kestrune::testing::IntelImage(6, 4);
    std::string cutShort;  // the download cut short: no end record
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) cutShort += lines[i] + "\n";
    const std::string goodPath = folder.Write("dsp.hex", good);
    const std::string damagedPath = folder.Write("cut.hex", cutShort);
    const std::string emptyPath = folder.Write("empty.hex", "");
    const std::string sha = *image::FileSha256(goodPath);
    const std::string goodSize = std::to_string(good.size());
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    const std::string imageLines = "Image: <image>\nKind: dsp (Intel HEX)\n";
    const Case cases[] = {
        {"Good",
         {"check", "dsp", "--image", goodPath},
         0,
         imageLines + "Size: " + goodSize + " bytes\nSHA-256: " + sha +
             "\nRecords: 4 type 00, 1 type 01, 1 type 04\n"
             "Blocks: 6 (a run from the start sends 6)\n"
             "Device sum: <sum>, asked for after 3 of 6 blocks\n"
             "Verdict: can be flashed\n"},
        {"Damaged", {"check", "dsp", "--image", damagedPath}, 1, ""},
        {"Empty",
         {"check", "mcu", "--image", emptyPath},
         1,
         "Image: <image>\nKind: mcu (Intel HEX)\nSize: 0 bytes\nSHA-256: " +
             *image::FileSha256(emptyPath) +
             "\nRecords: none\nVerdict: refused, empty: empty.hex has no blocks!\n"},
        {"Missing",
         {"check", "dsp", "--image", folder.Path() + "/none.hex"},
         1,
         "Image: <image>\nKind: dsp (Intel HEX)\nVerdict: refused, missing: none.hex can not "
         "found!\n"},
        {"Folder",
         {"check", "mcu", "--image", folder.Path()},
         1,
         "Image: <image>\nKind: mcu (Intel HEX)\nVerdict: refused, folder: <folder name> is a "
         "folder, not an image!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessResult run = RunProcess(kCli, c.args, WithMap(""));
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.err, "");
        const std::string out = std::regex_replace(
            Normalized(run.out,
                       {{c.args[3], "<image>"},
                        {std::filesystem::path(folder.Path()).filename(), "<folder name>"}}),
            std::regex("Device sum: [0-9A-F]{4}"), "Device sum: <sum>");
        // A message about an image names the file given, not the job's fixed name.
        if (std::string(c.what) == "Damaged") {
            EXPECT_TRUE(std::regex_search(
                out, std::regex("\nRecords: 4 type 00, 1 type 04\nVerdict: refused, damaged: "
                                "cut.hex damaged at line 5: no end record .+\n$")))
                << out;
        } else {
            EXPECT_EQ(out, c.out);
        }
        // --quiet: the verdict alone.
        std::vector<std::string> quiet = c.args;
        quiet.push_back("--quiet");
        const ProcessResult verdict = RunProcess(kCli, quiet, WithMap(""));
        EXPECT_EQ(verdict.status, c.status);
        EXPECT_EQ(verdict.out, SplitLines(run.out).back() + "\n");
        EXPECT_EQ(verdict.out.rfind("Verdict: ", 0), 0u) << verdict.out;
        std::vector<std::string> json = c.args;
        json.push_back("--json");
        const ProcessResult record = RunProcess(kCli, json, WithMap(""));
        EXPECT_EQ(record.status, c.status);
        EXPECT_EQ(SchemaViolations(record.out), "");
        EXPECT_EQ(Field(record.out, "outcome"), c.status == 0 ? "finished" : "image-refused");
    }
    const ProcessResult module = RunProcess(kCli, {"check", "module"}, WithMap(""));
    EXPECT_EQ(module.status, 2);
    EXPECT_NE(module.err.find("--image is required for check module"), std::string::npos)
        << module.err;
}

// --log FILE: every line with its time and the result, whatever --quiet and --json keep
// on standard output; a second run appends. A file that cannot be had ends the run before
// anything is sent.
TEST(KestruneCli, LogFileKeepsEveryLineWithItsTimeAndTheResult) {
    TempFolder folder;
    const std::string image = folder.Write("dsp.hex", sim::demo::DspImageText(20));
    const std::string log = folder.Path() + "/runs.log";
    for (const char* output : {"--quiet", "--json"}) {
        Board board;
        const ProcessResult run =
            RunProcess(kCli, {"dsp", "--port", "COM1", "--image", image, output, "--log", log},
                       WithMap("COM1=" + board.sim.SlavePath()));
        EXPECT_EQ(run.status, 0) << run.err;
    }
    const std::regex stamped(R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z) (.*))");
    std::string texts;
    for (const std::string& line : SplitLines(ReadWholeFile(log))) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(line, parts, stamped)) << line;
        texts += parts[2].str() + "\n";
    }
    std::string once =
        GoodDspLog("COM1", 23) +
        "Result: finished (dsp on COM1 <pty>, image <image> sha256 <sha>, device sum <sum>, # s)\n";
    const std::string normalized = std::regex_replace(
        Normalized(std::regex_replace(texts, std::regex("/dev/pts/[0-9]+"), "<pty>"),
                   {{image, "<image>"}, {*image::FileSha256(image), "<sha>"}}),
        std::regex("device sum [0-9A-F]{4}"), "device sum <sum>");
    EXPECT_EQ(normalized, once + once);

    Board untouched;
    const ProcessResult refused =
        RunProcess(kCli, {"dsp", "--port", "COM1", "--image", image, "--log", folder.Path()},
                   WithMap("COM1=" + untouched.sim.SlavePath()));
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "kestrune-cli: --log " + folder.Path() + ": Is a directory\n");
    EXPECT_TRUE(untouched.sim.Heard().empty());
}

}  // namespace
}  // namespace cli_test
