// vexa-upgrader-cli as a technician and a script run it, against the simulated main unit
// on pseudo-terminals: the DSP run, the MCU run by either protocol, the question, the
// failures, Ctrl-C; each with its whole output and exit status. The program under test is
// the test-only build (the same sources on a clock the tests speed up).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <regex>

#include "image/Checksums.h"
#include "image/Sha256.h"
#include "runs/RunSteps.h"
#include "sim/MainUnit.h"
#include "sim/MainUnitMcu.h"
#include "tests/cli/Boards.h"
#include "tests/cli/Golden.h"
#include "tests/cli/RecordSchema.h"
#include "tests/upgrader/UpgraderTestKit.h"
#include "tests/upgrader/mcu/McuTestKit.h"

namespace cli_test {
namespace {

const std::string kCli = UPGRADER_CLI_PATH;

// The options for a child on the fast clock. The scale is read once, before the child's main(),
// and has effect only as a number from 2 to 1000, so it must be in the environment at the start.
// The map is passed on even when it is empty.
ProcessOptions Scaled(const std::string& map = "") {
    ProcessOptions options;
    options.env = {{"SERIAL_COM_MAP", map}, {"KESTRUNE_TEST_TIME_SCALE", kTestTimeScale}};
    return options;
}

// The last line gets its newline too. A test that needs a file cut short leaves out the last
// element instead of trimming the text.
std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Upper case and padded with zeros, as the programs print a sum: 0x1A3 gives 01A3. The mask holds
// the value to four digits, which with the terminator fit the buffer.
std::string Hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFFu);
    return text;
}

// The sum the unit reports at the 3FFE line: the data records before it.
uint16_t SumBeforeVerifyLine(const std::vector<std::string>& lines) {
    // In an Intel HEX line the address is at characters 3 to 6 and the type at 7 and 8. So
    // :103FFE00... stops the loop before its own checksum is added, and the end record :00000001FF
    // is passed over because character 8 is 1. Without a 3FFE line the sum runs over the data
    // records of the whole image.
    uint16_t sum = 0;
    for (const std::string& line : lines) {
        if (line.size() >= 7 && line.substr(3, 4) == "3FFE") break;
        if (line.size() > 8 && line[8] == '0') sum = image::AddToImageSum(sum, image::LineChecksum(line));
    }
    return sum;
}

// The main unit (announcing itself at 9600 unless told otherwise), with its DSP
// bootloader and an MCU one.
struct MainUnitBoard {
    // With no argument for mcu the unit has no MCU bootloader, which is enough for the DSP runs.
    // Tests that want a running unit pass unitOptions with banner off; those that want a fault in
    // the flashing pass dspOptions.
    explicit MainUnitBoard(std::shared_ptr<sim::LineHandler> mcu = nullptr,
                           sim::BootloaderOptions dspOptions = {},
                           sim::MainUnit::Options unitOptions = {})
        : dsp(std::make_shared<sim::MainDspBootloader>(std::move(dspOptions))),
          unit(std::make_shared<sim::MainUnit>(unitOptions, dsp, std::move(mcu))),
          sim(unit) {}
    // The order of these members matters: they are initialised from top to bottom, unit is built
    // from dsp, and sim from unit. The tests keep hold of dsp and unit to ask, after a run, what
    // the device really stored and was asked.
    std::shared_ptr<sim::MainDspBootloader> dsp;
    std::shared_ptr<sim::MainUnit> unit;
    sim::Simulator sim;
};

// The opening of a DSP run of `blocks` lines, up to the programming.
std::string DspOpening(uint32_t blocks) {
    // This is compared with output that has been through Normalized, so the port, the image path
    // and the erase time stand here as <pty>, <image> and #ms. The line of 50 blanks comes before
    // and after the title, and spaces at line ends, as after "Erased flash ok!", count in the
    // comparison.
    const std::string blank(50, ' ');
    return "<pty> was opened!\n<image>\nTotal blocks:" + std::to_string(blocks) + "\n \n \n" +
           blank + "\n****************Updating Firmware***********************\n" + blank +
           "\nConnecting .........\n"
           "Erasing flash .............\nErased flash ok! \nErase duration: #ms\n"
           "Program flash .........\n";
}

// Success is judged from both ends: what the program prints and what the simulated device holds. A
// program that reported a finished run without sending the image would pass the first and fail the
// second.
TEST(UpgraderCli, DspRunFinishesAndTheUnitHoldsTheImage) {
    MainUnitBoard board;
    TempFolder folder;
    const std::vector<std::string> lines = upgrader::testing::DspImage(50, 48);
    const std::string image = folder.Write("dsp.hex", Lines(lines));
    const ProcessResult run =
        RunProcess(kCli, {"dsp", "--port", board.sim.SlavePath(), "--image", image, "--yes"}, Scaled());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(sim::CompareWithImage(board.dsp->StoredLines(), image), sim::kHoldsImage);
    const Placeholders values = {
        {board.sim.SlavePath(), "<pty>"}, {image, "<image>"}, {*image::FileSha256(image), "<sha>"}};
    // The device sum is worked out here from the image's own lines, not taken from the output, so
    // a sum that is well formed but wrong fails the comparison.
    EXPECT_EQ(Normalized(run.out, values),
              DspOpening(50) +
                  "Verify flash data...............\nVerify flash data ok!\n"
                  "Reflash duration:  #ms\n"
                  "Result: finished (dsp on <pty>, image <image> sha256 <sha>, device sum " +
                  Hex4(SumBeforeVerifyLine(lines)) + ", # s)\n");
    EXPECT_EQ(run.err, "");
}

TEST(UpgraderCli, McuRunTakesTheImageOfTheProtocolTheUnitSpeaks) {
    struct Case {
        const char* what;
        bool legacy;
    };
    // Both units are offered both images, and the images differ in size: 30 blocks for the
    // numbered protocol, 25 for the legacy one. A wrong choice therefore shows in the device's
    // contents, in the path and hash of the result, and in the block counts.
    for (const Case c : {Case{"numbered", false}, Case{"legacy", true}}) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<sim::McuBootloaderBase> mcu;
        if (c.legacy) {
            mcu = std::make_shared<sim::LegacyMcuBootloader>();
        } else {
            mcu = std::make_shared<sim::NumberedMcuBootloader>();
        }
        MainUnitBoard board(mcu);
        TempFolder folder;
        const upgrader::testing::McuImage newImage = upgrader::testing::MakeMcuImage(30, 20);
        const upgrader::testing::McuImage oldImage = upgrader::testing::MakeMcuImage(25, 10);
        const std::string newPath = folder.Write("new.mot", Lines(newImage.lines));
        const std::string oldPath = folder.Write("old.mot", Lines(oldImage.lines));
        const ProcessResult run =
            RunProcess(kCli,
                       {"mcu", "--port", board.sim.SlavePath(), "--image-new", newPath,
                        "--image-old", oldPath, "--yes", "--json"},
                       Scaled());
        EXPECT_EQ(run.status, 0) << run.err;
        // Asks the device itself. The records checked below come from the program, and could name
        // the right image after the wrong one was sent.
        EXPECT_TRUE(mcu->HoldsExactly(c.legacy ? oldImage.blocks : newImage.blocks));
        const std::string taken = c.legacy ? oldPath : newPath;
        const std::string blocks = c.legacy ? "25" : "30";
        const std::string blank(50, ' ');
        // The waits: the unit's announcement, then the probes until the protocol is known.
        const auto wait = [](const std::string& what, int ms, int attempt, int of) {
            // A wait without attempts is told by its remaining time, one with attempts by their
            // number: 10000 ms and of 0 give "10 s left", while 500 ms, attempt 1 of 50, gives
            // "attempt 1 of 50". The division drops the fraction, which matters only to the first
            // form.
            const std::string text = of == 0 ? what + ", " + std::to_string(ms / 1000) + " s left"
                                             : what + ", attempt " + std::to_string(attempt) +
                                                   " of " + std::to_string(of);
            std::string record = R"({"type":"wait","t_ms":#,"text":")" + text + R"(","what":")" +
                                 what + R"(","remaining_ms":)" + std::to_string(ms);
            // The attempt fields appear only in a wait that has attempts. A record of the plain
            // countdown ends after remaining_ms, so the closing brace is added last in either
            // case.
            if (of > 0) {
                record +=
                    R"(,"attempt":)" + std::to_string(attempt) + R"(,"of":)" + std::to_string(of);
            }
            return record + "}\n";
        };
        // The listening wait comes before the line that says the port was opened, although the
        // port must already be in use to listen: the program reports it opened once the connection
        // stands.
        std::string expected =
            wait("waiting for the unit's announcement", 10000, 0, 0) +
            R"({"type":"log","t_ms":#,"severity":"info","text":"<pty> was opened!"})"
            "\n";
        if (c.legacy) {
            // No answer to "MCU001" at all: the four attempts of the first pass, then the
            // legacy probe's first attempt answers.
            for (int attempt = 1; attempt <= 4; ++attempt) {
                expected += wait("probing the numbered MCU protocol, pass 1", 8000, attempt, 4);
            }
            expected += wait("probing the legacy MCU protocol", 500, 1, 50);
        } else {
            // This unit answers the first attempt of either pass, so one record for each pass is
            // expected, and the legacy probe is never reached. The legacy unit above gives five
            // records: four unanswered attempts and one of its own probe.
            expected += wait("probing the numbered MCU protocol, pass 1", 8000, 1, 4) +
                        wait("probing the numbered MCU protocol, pass 2", 8000, 1, 4);
        }
        // The job's log in the order of the run, from the image to the end of the flashing. The
        // blank and one-space lines are records of their own in JSON, just as they are lines in
        // the text output.
        for (const std::string& line :
             {std::string("<image>"), "Total blocks:" + blocks, std::string(" "), std::string(" "),
              blank, std::string("*****************Update MCU************************"), blank,
              std::string("Connecting ........."), std::string("Erasing flash ............."),
              std::string("Erased flash ok! "), std::string("Erase duration: #ms"),
              std::string("Program flash ........."),
              std::string("Verify flash data..............."), std::string("Verify flash data ok!"),
              std::string("Reflash duration:  #ms")}) {
            expected += R"({"type":"log","t_ms":#,"severity":"info","text":")" + line + "\"}\n";
        }
        // The legacy protocol reports no sum of its own to "SUM" in the record.
        expected += R"({"type":"result","command":"mcu","version":")" + std::string(TOOLS_VERSION) +
                    R"(","port":"<pty>","device":"<pty>",)"
                    R"("usb_serial":null,"image":"<image>","image_sha256":"<sha>","image_size":)" +
                    std::to_string(std::filesystem::file_size(taken)) + R"(,"image_blocks":)" +
                    blocks + R"(,"written_blocks":)" + blocks +
                    R"(,"device_sum":"<sum>",)"
                    R"("outcome":"finished","exit_status":0,"started":"<time>","ended":"<time>",)"
                    R"("duration_ms":#})"
                    "\n";
        // Only the path and hash of the image that should be taken become placeholders. Had the
        // program used the other image, its path and hash would stay in the output and break the
        // comparison.
        const Placeholders values = {{board.sim.SlavePath(), "<pty>"},
                                     {taken, "<image>"},
                                     {*image::FileSha256(taken), "<sha>"}};
        // The sum is masked because its value is not worked out in this test, but its form still
        // counts: only four upper-case hex digits are replaced, so a null or a shorter value would
        // remain and differ from the expected text.
        EXPECT_EQ(std::regex_replace(Normalized(WithoutProgress(run.out), values),
                                     std::regex(R"re("device_sum":"[0-9A-F]{4}")re"),
                                     "\"device_sum\":\"<sum>\""),
                  expected);
        // The schema is held against the raw output. The normalized text would not do: it has #
        // where numbers stood, which is not JSON, and the progress records have been filtered out
        // of it.
        EXPECT_EQ(SchemaViolations(run.out), "");
    }
}

TEST(UpgraderCli, QuestionWithoutATerminalIsRefusedBeforeAnythingIsSent) {
    sim::MainUnit::Options running;
    // A unit that is already running sends no announcement, so a program that went on to connect
    // would have to speak first, and that would be heard.
    running.banner = false;
    MainUnitBoard board(nullptr, {}, running);
    TempFolder folder;
    const std::string image = folder.Write("dsp.hex", Lines(upgrader::testing::DspImage(10)));
    for (const char* command : {"dsp", "mcu"}) {
        SCOPED_TRACE(command);
        // No --yes, and standard input is not a terminal: the question can be neither answered nor
        // skipped. The program must refuse instead of taking silence for consent, with the reason
        // on standard error and the outcome on standard output.
        const ProcessResult run =
            RunProcess(kCli, {command, "--port", board.sim.SlavePath()}, Scaled());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, std::string("vexa-upgrader-cli: ") + command +
                               " asks first: give --yes when input is no terminal\n");
        EXPECT_EQ(Normalized(run.out, {{board.sim.SlavePath(), "<pty>"}}),
                  std::string("Result: not-confirmed (") + command + " on <pty>, # s)\n");
    }
    // Asked once, after both commands, since the one board serves both and keeps what it has
    // heard.
    EXPECT_TRUE(board.sim.Heard().empty());
}

// Each way a DSP run can fail, with its whole output, its status and its outcome. An
// image that cannot be flashed is refused before the port opens: the unit (running, so
// that a connection would have to ask it for the boot rate) hears nothing.
struct FailureCase {
    const char* what;
    // How the simulated DSP bootloader misbehaves; {} for a sound one. The same options go into
    // the new board of each of the case's two runs.
    sim::BootloaderOptions device;
    bool unitSilent;  // the unit neither announces itself nor answers the baud request
    // What is put at the image path instead of a sound file. Anything but None makes the program
    // refuse the image, and the test then expects a unit that heard nothing.
    ImageTrouble image;
    // 3 for the run that was completed but not verified, 1 for the other rows. Scripts can tell
    // the two apart by the status alone.
    int status;
    std::string log;       // "<opening>": DspOpening, "<image>": the image's path
    std::string errors;    // what --quiet keeps besides the result
    // The word in the result line, with the reason after a colon where there is one. The test also
    // steers by it: a value that begins with image-refused changes what the unit is set up to do
    // and what it may hear.
    std::string outcome;
    // Whether the result line carries the image's SHA-256. An empty or damaged file can still be
    // hashed, so it has one; a missing file, a folder and a pipe do not.
    bool imageSum;
    // Whether the result line carries the device's sum. It does where the run got as far as the
    // unit's answer, even if it failed later: the case whose line drops at SV has passed the
    // verification and keeps its sum.
    bool deviceSum;
};

// GoogleTest finds this by the type of its argument and prints the case by name. Without it a
// failure would show the bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.what;
}

// Lets a row of the table set one field of the options in place: the lambda receives a default set
// by reference, changes it, and the result initialises the row.
template <typename Set>
sim::BootloaderOptions Options(Set set) {
    sim::BootloaderOptions options;
    set(options);
    return options;
}

// A device that says it already holds lines up to this number. With 9999 against an image of 30
// lines, nothing would be left to send.
sim::BootloaderOptions ClaimsResumePoint(int line) {
    sim::BootloaderOptions options;
    options.claimedResumeLine = line;
    return options;
}

class UpgraderCliFailure : public ::testing::TestWithParam<FailureCase> {};

// Every case is run twice: once for the whole output and once with --quiet, which must drop the
// ordinary log but keep the complaints and the result line. Status and outcome have to be the same
// in both.
TEST_P(UpgraderCliFailure, EndsWithItsStatusAndOutcomeAndSaysWhy) {
    const FailureCase& c = GetParam();
    TempFolder folder;
    const std::vector<std::string> lines = upgrader::testing::DspImage(30, 28);
    // Damaged: the download cut short, no end record.
    const std::string image = PutImage(folder, "dsp.hex", c.image, Lines(lines),
                                       Lines({lines.begin(), lines.end() - 1}));
    // Looks at the start only, so it covers the refusals whatever reason follows the colon:
    // missing, empty, folder, unreadable or damaged.
    const bool imageRefused = c.outcome.rfind("image-refused", 0) == 0;
    // Each run gets a board of its own. On a shared one the second run would meet what the first
    // had stored, and the check of what the unit heard could no longer tell the two apart.
    auto runOnNewBoard = [&](std::vector<std::string> extra) {
        // Three kinds of unit come out of the two settings below. With a refused image it is
        // running and would answer a baud request; in the silent case it neither announces itself
        // nor answers; in the remaining cases it does both.
        sim::MainUnit::Options unit;
        // A running unit: a connection would have to ask it for the boot rate.
        unit.banner = !imageRefused && !c.unitSilent;
        unit.answerBaudRequest = !c.unitSilent;
        MainUnitBoard board(nullptr, c.device, unit);
        std::vector<std::string> args = {"dsp", "--port", board.sim.SlavePath(), "--image", image,
                                         "--yes"};
        args.insert(args.end(), extra.begin(), extra.end());
        ProcessResult run = RunProcess(kCli, args, Scaled());
        // This holds in both directions. A refused image must leave the unit without a byte, and
        // any other case must have reached it, the silent unit included: it hears the requests
        // that it does not answer.
        EXPECT_EQ(board.sim.Heard().empty(), imageRefused) << "nothing reaches the unit";
        if (imageRefused) {
            EXPECT_EQ(board.unit->BaudRequests(), 0);
        }
        if (c.outcome == "resume-not-trusted") {
            EXPECT_TRUE(board.dsp->DataNumbers().empty()) << "no line for a point not trusted";
        }
        const std::string result = ResultLine(c.outcome, "dsp on <pty>", c.imageSum, c.deviceSum);
        // The image's path begins with the folder's, so it is listed first and becomes <image> as
        // a whole; the folder is there for the "Looked in" line. The hash is read with value_or
        // because some of these images cannot be read, where the other tests may dereference it
        // directly.
        const Placeholders values = {{board.sim.SlavePath(), "<pty>"},
                                     {image, "<image>"},
                                     {folder.Path(), "<folder>"},
                                     {image::FileSha256(image).value_or(""), "<sha>"}};
        // The cases include a unit that answers with a wrong sum, so the value is masked here.
        // That a sum is printed at all is still checked, through deviceSum.
        run.out = std::regex_replace(Normalized(run.out, values),
                                     std::regex("device sum [0-9A-F]{4}"), "device sum <sum>");
        return std::pair{run, result};
    };
    std::string log = c.log;
    // Both markers are nine characters long, hence substr(9) here and below. 30 is the number of
    // lines in the image built above and must change with it.
    if (log.rfind("<opening>", 0) == 0) log = DspOpening(30) + log.substr(9);
    // A unit that says it holds lines already is not erased.
    if (log.rfind("<resumed>", 0) == 0) {
        std::string opening = DspOpening(30);
        // The 28 characters are this one line: 27 and its newline. The lines "Erased flash ok!"
        // and "Erase duration" stay in the expected output. A change to the text in DspOpening has
        // to be followed here, both in the string and in the count.
        opening.erase(opening.find("Erasing flash .............\n"), 28);
        log = opening + log.substr(9);
    }
    const auto [run, result] = runOnNewBoard({});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, log + result);
    EXPECT_EQ(run.err, "");

    // With --quiet the expected output is what the table lists as errors, followed by the result
    // line. For a missing image, for instance, the "cannot open file" line stays and the "Looked
    // in" line goes.
    const auto [quiet, quietResult] = runOnNewBoard({"--quiet"});
    EXPECT_EQ(quiet.status, c.status);
    EXPECT_EQ(quiet.out, c.errors + quietResult);
}

// clang-format off
const FailureCase kFailures[] = {
    {"WrongDeviceSumVerifyFail", WrongSum(), false, ImageTrouble::None, 1,
     "<opening>Verify flash data...............\nVerify flash data fail!\n",
     "Verify flash data fail!\n", "verify-fail", true, true},
    {"LineNeverAcknowledgedWriteFail", DropsAck(7), false, ImageTrouble::None, 1,
     "<opening>Write fail!\nReflash fault!\n", "Write fail!\nReflash fault!\n", "write-fail", true,
     false},
    // Nothing would be sent and the run reported finished: exit status 0 for a unit that
    // holds another image.
    {"ResumePointPastTheImageNotTrusted", ClaimsResumePoint(9999), false, ImageTrouble::None, 1,
     "<resumed>Resume point 9999 is past the image's 30 lines: not trusted\n",
     "Resume point 9999 is past the image's 30 lines: not trusted\n", "resume-not-trusted", true,
     false},
    // Finished, but nothing was compared: status 3, and --quiet keeps the warning. (A unit
    // without "SUM" costs its ten cycles of waits: the DSP fault matrix has it.)
    {"KeptLinesOfAnotherImagePastTheCheckUnverified", Options([](auto& o) { o.keptLines = 29; }), false,
     ImageTrouble::None, 3,
     "<resumed>" + std::string(runs::kResumedPastCheckWarning) + "\nReflash duration:  #ms\n",
     std::string(runs::kResumedPastCheckWarning) + "\n", "unverified: resumed-past-check", true, false},
    {"LineDropsAsSvGoesOutWriteFail", Options([](auto& o) { o.hangupAt = "SV"; }), false, ImageTrouble::None, 1,
     "<opening>Verify flash data...............\nVerify flash data ok!\n" +
         std::string(runs::kFinishNotDelivered) + "\n",
     std::string(runs::kFinishNotDelivered) + "\n", "write-fail", true, true},
    {"UnitSilentAtTheConnection", {}, true, ImageTrouble::None, 1,
     "Can not open serial port\nThe unit does not answer: switch the unit off and on, then run again.\n",
     "Can not open serial port\nThe unit does not answer: switch the unit off and on, then run again.\n",
     "no-answer", true, false},
    {"ImageMissing", {}, false, ImageTrouble::Missing, 1,
     "cannot open file: dsp.hex does not exist\nLooked in <folder>\n", "cannot open file: dsp.hex does not exist\n",
     "image-refused: missing", false, false},
    {"ImageEmpty", {}, false, ImageTrouble::Empty, 1, "dsp.hex has no blocks!\n",
     "dsp.hex has no blocks!\n", "image-refused: empty", true, false},
    {"ImageIsAFolder", {}, false, ImageTrouble::Folder, 1,
     "cannot open file: dsp.hex is a folder\nLooked in <folder>\n", "cannot open file: dsp.hex is a folder\n",
     "image-refused: folder", false, false},
    {"ImageIsAPipe", {}, false, ImageTrouble::Pipe, 1,
     "cannot open file: dsp.hex may not be read\nLooked in <folder>\n", "cannot open file: dsp.hex may not be read\n",
     "image-refused: unreadable", false, false},
    {"ImageDamaged", {}, false, ImageTrouble::Damaged, 1,
     "dsp.hex damaged at line 29: no end record (type 01) follows: the file is cut short\n",
     "dsp.hex damaged at line 29: no end record (type 01) follows: the file is cut short\n",
     "image-refused: damaged", true, false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Runs, UpgraderCliFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.what); });

TEST(UpgraderCli, PortsThatCannotBeHadEndWithStatus2AndTheReason) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
        std::string out;
    };
    // Two ways of not having a port: a device path that does not exist, and a COM name that is
    // valid but leads nowhere. For a path the message shows it twice, as the name given and as the
    // device it stands for.
    const Case cases[] = {
        {{"dsp", "--port", "/dev/kestrune-no-such-port", "--yes"},
         "vexa-upgrader-cli: /dev/kestrune-no-such-port (/dev/kestrune-no-such-port): no such "
         "device\n",
         "Result: port-refused (dsp on /dev/kestrune-no-such-port, # s)\n"},
        // COM0 is one of the upgrader's ports; the table gives it no device.
        {{"mcu", "--port", "COM0", "--yes"},
         "vexa-upgrader-cli: COM0: no device (SERIAL_COM_MAP can give it one)\n",
         "Result: port-refused (mcu on COM0, # s)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        // The map is made from an empty list, so that the outcome for COM0 does not hang on the
        // ports of the machine that runs the tests. The path in the first case needs no map.
        const ProcessResult run = RunProcess(kCli, c.args, Scaled(OnlyPorts({})));
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(Normalized(run.out), c.out);
    }
}

// Ctrl-C, and the SIGHUP of an SSH connection that drops: the run ends at once with 130
// and the port restored; with the terminal gone, --log keeps the result.
TEST(UpgraderCli, StopSignalsEndTheRunWithStatus130) {
    struct Case {
        const char* what;
        int signal;
        bool log;
    };
    for (const Case c : {Case{"Ctrl-C", SIGINT, false}, Case{"hang-up", SIGHUP, true}}) {
        SCOPED_TRACE(c.what);
        // The pid of the program while it may still be signalled, -1 before it is known and after
        // it has been used. It is atomic because the test sets it while the simulator, already
        // playing the device, reads it in the callback.
        std::atomic<pid_t> target{-1};
        sim::BootloaderOptions options;
        options.onLine = [&](const std::string& line) {
            // The device answers this line only once the program has the signal.
            if (line.rfind("SD_0060", 0) == 0 && target.load() > 0) {
                // The exchange takes the pid away as it is used, so the signal goes out once even
                // if the same line is heard again. Waiting until it is taken, before the device
                // answers, fixes the moment: the program cannot get further on the strength of
                // this answer first.
                InterruptAndWaitTaken(target.exchange(-1), c.signal);
            }
        };
        MainUnitBoard board(nullptr, options);
        TempFolder folder;
        const std::string image =
            folder.Write("dsp.hex", Lines(upgrader::testing::DspImage(300, 298)));
        const std::string log = folder.Path() + "/run.log";
        // Read before the program starts, since the program changes the settings when it opens the
        // port. The same reading after its end is compared with this one.
        const termios before = LineSettings(board.sim.SlavePath());
        std::vector<std::string> args = {"dsp",     "--port", board.sim.SlavePath(),
                                         "--image", image,    "--yes"};
        if (c.log) args.insert(args.end(), {"--log", log});
        // Started as a Process instead of through RunProcess, because the callback needs the pid
        // while the program is still running.
        Process run(kCli, args, Scaled());
        target = run.Pid();
        const ProcessResult result = run.Wait();
        // 130 is the shell's number for Ctrl-C, 128 plus signal 2. The hang-up gives the same
        // status and not 129, so a script has one value to look for whenever a run was stopped.
        EXPECT_EQ(result.status, 130) << result.err;
        // Stopped at once, without a word of a fault that is none.
        const Placeholders values = {{board.sim.SlavePath(), "<pty>"},
                                     {image, "<image>"},
                                     {*image::FileSha256(image), "<sha>"}};
        const std::string interrupted =
            "Result: interrupted (dsp on <pty>, image <image> sha256 <sha>, # s)";
        // The opening is followed directly by the result line. An acknowledgement missed because
        // of the stop must not appear as "Write fail!" in between.
        EXPECT_EQ(Normalized(result.out, values), DspOpening(300) + interrupted + "\n");
        if (c.log) {
            const std::vector<std::string> logged = SplitLines(ReadWholeFile(log));
            ASSERT_FALSE(logged.empty());
            // The result is the last line of the log file. Its first 25 characters stand before
            // the message and are cut off, so that the rest can be compared with the same text as
            // the output.
            EXPECT_EQ(Normalized(logged.back().substr(25), values), interrupted);
        }
        EXPECT_LT(board.dsp->StoredLines().size(), 80u) << "the run stopped at once";
        const termios after = LineSettings(board.sim.SlavePath());
        // On Linux c_cflag holds the speed, the character size and the parity, which are the
        // settings a serial program changes to talk to its device.
        EXPECT_EQ(after.c_cflag, before.c_cflag) << "line settings restored";
    }
}

TEST(UpgraderCli, UsageErrorsNameTheArgumentAndShowTheUsage) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    const Case cases[] = {
        {{}, "no command given"},
        {{"dsp"}, "--port is required for dsp"},
        {{"mcu", "--port", "COM1", "--image", "x"}, "option --image does not apply to mcu"},
        {{"dsp", "--port", "COM1", "--image-old", "x"}, "option --image-old does not apply to dsp"},
        {{"dsp", "--port", "COM1", "--baud", "9600"}, "unknown option --baud"},
        {{"list-ports", "--port", "COM1"}, "option --port does not apply to list-ports"},
        // The upgrader's ports end at COM19.
        {{"dsp", "--port", "COM25"}, "--port COM25: not a COM name (COM0 to COM19) or a device path"},
        {{"dsp", "--port", "COM1", "--yes=no"}, "option --yes takes no value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Run without the options of Scaled: these lines are refused while the arguments are read,
        // so neither the clock nor a port map plays a part.
        const ProcessResult run = RunProcess(kCli, c.args);
        EXPECT_EQ(run.status, 2);
        // The reason comes first and the short usage after it, both on standard error. Standard
        // output stays empty, so a script that reads it is never handed usage text as a result.
        EXPECT_EQ(run.err, std::string("vexa-upgrader-cli: ") + c.error +
                               "\nusage: vexa-upgrader-cli COMMAND [OPTIONS]\n"
                               "Try 'vexa-upgrader-cli --help' for more.\n");
        EXPECT_EQ(run.out, "");
    }
    // Help asked for after a command is the help of the whole program, word for word as in the
    // golden file, and ends with 0. A change to an option's text must be made in that file as
    // well.
    const ProcessResult help = RunProcess(kCli, {"mcu", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, GoldenFile("vexa-upgrader-cli.help"));
    const ProcessResult version = RunProcess(kCli, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "vexa-upgrader-cli " TOOLS_VERSION "\n");
}

// Nearly right is refused, never guessed: each line is wrong in one way and is refused with
// status 2 and one line, while the unit on the port that the line names hears nothing.
TEST(UpgraderCli, BadCommandLinesAreRefusedBeforeAnyByteIsSent) {
    MainUnitBoard board;
    TempFolder folder;
    const std::string image = folder.Write("dsp.hex", Lines(upgrader::testing::DspImage(20, 18)));
    const std::string pty = board.sim.SlavePath();
    // COM3 leads to the simulated unit, so that a line accepted by mistake would reach a device
    // that listens. With a port that does not exist, the check at the end would hold whatever the
    // program did.
    const std::string goodMap = "COM3=" + pty;
    struct Case {
        std::vector<std::string> args;
        std::string error;
        // A row gives its own map when the map is the thing that is wrong. An empty value cannot
        // be used to test an empty map, since it selects the good one.
        std::string map = "";  // empty: the good map
    };
    // COM20 is the first name past the upgrader's range, while a map entry may go up to COM29. The
    // last three rows are about the map. In the first of them COM3 is mapped correctly and the bad
    // entry is for COM5, which the command does not use: one wrong entry is enough to refuse the
    // line.
    const std::vector<Case> cases = {
        {{}, "no command given"},
        {{"flash", "--port", "COM3"}, "unknown command flash"},
        {{"dsp"}, "--port is required for dsp"},
        {{"mcu"}, "--port is required for mcu"},
        {{"dsp", "--port", "COM3", "--baud", "9600"}, "unknown option --baud"},
        {{"dsp", "--port", "COM3", "--image"}, "option --image needs a value"},
        {{"dsp", "--port", "COM3", "--image="}, "option --image needs a value"},
        {{"dsp", "--port", "COM3", "--yes=no"}, "option --yes takes no value"},
        {{"dsp", "--port", "COM3", "--json=1"}, "option --json takes no value"},
        {{"mcu", "--port", "COM3", "--image", image}, "option --image does not apply to mcu"},
        {{"dsp", "--port", "COM3", "--image-old", image},
         "option --image-old does not apply to dsp"},
        {{"dsp", "--port", "COM3", "--image-new", image},
         "option --image-new does not apply to dsp"},
        {{"dsp", "--port", "COM3", "--protocol", "legacy"},
         "option --protocol does not apply to dsp"},
        {{"list-ports", "--port", "COM3"}, "option --port does not apply to list-ports"},
        {{"check", "dsp", "--port", "COM3"}, "option --port does not apply to check"},
        {{"mcu", "--port", "COM3", "--protocol", "Legacy"},
         "--protocol Legacy: the protocol must be numbered or legacy"},
        {{"mcu", "--port", "COM3", "--protocol", "old"},
         "--protocol old: the protocol must be numbered or legacy"},
        {{"dsp", "--port", "COM25"},
         "--port COM25: not a COM name (COM0 to COM19) or a device path"},
        {{"dsp", "--port", "COM20"},
         "--port COM20: not a COM name (COM0 to COM19) or a device path"},
        {{"dsp", "--port", "ttyUSB0"},
         "--port ttyUSB0: not a COM name (COM0 to COM19) or a device path"},
        {{"dsp", "mcu", "--port", "COM3"}, "unexpected argument mcu"},
        {{"check"}, "check: say which: dsp or mcu"},
        {{"check", "module"}, "check module: say which: dsp or mcu"},
        {{"dsp", "--port", "COM4", "--port", "COM3", "--yes"}, "option --port given twice"},
        {{"dsp", "--port", "COM3", "--image", image, "--image", image, "--yes"},
         "option --image given twice"},
        {{"mcu", "--port", "COM3", "--image-new", image, "--image-new=" + image, "--yes"},
         "option --image-new given twice"},
        {{"mcu", "--port", "COM3", "--protocol", "legacy", "--protocol", "numbered", "--yes"},
         "option --protocol given twice"},
        {{"dsp", "--port", "COM3", "--yes", "--yes"}, "option --yes given twice"},
        {{"dsp", "--port", "COM3", "--log", "a.log", "--log", "b.log"}, "option --log given twice"},
        {{"dsp", "--port", "COM3", "--", "--yes"}, "unexpected argument --yes"},
        {{"dsp", "--port", "COM3", "--image", image, "--yes"},
         "SERIAL_COM_MAP entry \"COM5=ttyUSB0\": ttyUSB0 is not a device path (/dev/...)",
         goodMap + ",COM5=ttyUSB0"},
        {{"mcu", "--port", "COM3", "--yes"},
         "SERIAL_COM_MAP entry \"COM 3=" + pty + "\": COM 3 is not a COM name (COM0 to COM29)",
         "COM 3=" + pty},
        {{"list-ports"},
         "SERIAL_COM_MAP entry \"COM3:" + pty + "\": no \"=\" (COM<n>=/dev/<device>)",
         "COM3:" + pty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ProcessResult run = RunProcess(kCli, c.args, Scaled(c.map.empty() ? goodMap : c.map));
        // The error text is compared whole, so a line refused for another reason than the one
        // meant for it fails as well.
        EXPECT_EQ(Refusal(run, "vexa-upgrader-cli"), c.error);
    }
    // One question for the whole table, as the board has been the same throughout. If it fails,
    // the cases have to be run one by one to find the line that got through.
    EXPECT_TRUE(board.sim.Heard().empty()) << "nothing reached the unit";
}

// check mcu without a protocol checks both MCU images, each with the protocol it serves: a
// line does not know which unit comes next.
TEST(UpgraderCli, CheckMcuChecksBothImagesEachWithItsProtocol) {
    TempFolder folder;
    // A copy of the program, so that the images lie beside it as the job looks for them.
    const std::string program = folder.Path() + "/vexa-upgrader-cli";
    std::filesystem::copy_file(kCli, program);
    // The copy has to be executable by the user who runs the tests, whatever permissions came
    // along with it.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    // These are the names the program looks for beside itself when no image is given. The old
    // image is left empty, so one of the two passes and the other is refused, and the test can see
    // that each verdict is given separately.
    folder.Write("mcu_new.mot", Lines(upgrader::testing::MakeMcuImage(20, 10).lines));
    folder.Write("mcu_old.mot", "");
    const ProcessResult run = RunProcess(program, {"check", "mcu"}, Scaled());
    // One refused image is enough for status 1, although the other could be flashed.
    EXPECT_EQ(run.status, 1) << "one of the two would be refused";
    const std::string out = run.out;
    const std::size_t numbered = out.find("Kind: mcu, numbered protocol (Motorola S-records)\n");
    const std::size_t legacy = out.find("Kind: mcu, legacy protocol (Motorola S-records)\n");
    ASSERT_NE(numbered, std::string::npos) << out;
    ASSERT_NE(legacy, std::string::npos) << out;
    EXPECT_LT(numbered, out.find("Verdict: can be flashed\n")) << out;
    EXPECT_LT(legacy, out.find("Verdict: refused, empty: mcu_old.mot has no blocks!\n")) << out;
    const ProcessResult json = RunProcess(program, {"check", "mcu", "--json"}, Scaled());
    EXPECT_EQ(SchemaViolations(json.out), "");
    // One record for each image.
    EXPECT_EQ(SplitLines(json.out).size(), 2u) << json.out;
    // With the protocol named, only the image for it is examined. The empty old image still lies
    // in the folder, but no longer counts, so the status is 0.
    const ProcessResult one =
        RunProcess(program, {"check", "mcu", "--protocol", "numbered"}, Scaled());
    EXPECT_EQ(one.status, 0) << one.out;
    EXPECT_EQ(one.out.find("legacy"), std::string::npos) << one.out;
}

TEST(UpgraderCli, ListPortsProbesComZeroToNineteen) {
    MainUnitBoard board;
    // Two names lead to the same working device, one at the end of the upgrader's range and one
    // just past it. Since the device is there for both, COM20 can be absent from the list only
    // because it was not probed.
    const ProcessResult list = RunProcess(
        kCli, {"list-ports"},
        Scaled(OnlyPorts({{"COM19", board.sim.SlavePath()}, {"COM20", board.sim.SlavePath()}})));
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(Normalized(list.out, {{board.sim.SlavePath(), "<pty>"}}), "COM19  <pty>: available\n");
    const ProcessResult json = RunProcess(
        kCli, {"list-ports", "--json"},
        Scaled(OnlyPorts({{"COM19", board.sim.SlavePath()}, {"COM20", board.sim.SlavePath()}})));
    EXPECT_EQ(SchemaViolations(json.out), "");
    // The JSON output has the same limit: one record, for COM19.
    EXPECT_EQ(SplitLines(json.out).size(), 1u) << json.out;
}

}  // namespace
}  // namespace cli_test

namespace cli_test {
namespace {

// The unit's MCU bootloader of either protocol.
std::shared_ptr<sim::McuBootloaderBase> McuBootloader(bool legacy) {
    if (legacy) return std::make_shared<sim::LegacyMcuBootloader>();
    return std::make_shared<sim::NumberedMcuBootloader>();
}

std::size_t HeardStartingWith(const sim::Simulator& sim, const std::string& prefix) {
    std::size_t count = 0;
    for (const sim::HeardCommand& command : sim.Heard()) {
        // Matches at the start of a command only, so a prefix inside a line does not count.
        // Repeats do: a data line sent twice is counted twice, which makes the result the number
        // of commands sent and not of different lines.
        if (command.bytes.rfind(prefix, 0) == 0) ++count;
    }
    return count;
}

// A running unit (no announcement) is asked for the boot rate: both waits come before the
// port's first line, on the terminal and as records; into a file the log stays as it was.
TEST(UpgraderCli, WaitsNameWhatTheyWaitFor) {
    TempFolder folder;
    const std::string image = folder.Write("dsp.hex", Lines(upgrader::testing::DspImage(20, 18)));
    sim::MainUnit::Options running;
    // With the announcement off, the program goes through both waits: it listens in vain, then
    // asks the unit to change its rate. With it on, the second wait would not be needed.
    running.banner = false;
    const std::string announcement = "waiting for the unit's announcement";
    const std::string asking = "asking the unit to switch to 9600";

    MainUnitBoard onTerminal(nullptr, {}, running);
    ProcessOptions terminal = Scaled();
    terminal.terminal = true;
    const ProcessResult live = RunProcess(
        kCli, {"dsp", "--port", onTerminal.sim.SlavePath(), "--image", image, "--yes"}, terminal);
    EXPECT_EQ(live.status, 0) << live.out;
    // On a terminal the waits are written over each other in one line: \r goes back to its start
    // and \033[K clears it. Searching for that sequence together with the text shows that the wait
    // was drawn in place.
    const std::size_t listening = live.out.find("\r\033[K" + announcement + ", ");
    const std::size_t requesting = live.out.find("\r\033[K" + asking + ", attempt 1 of 10");
    EXPECT_NE(listening, std::string::npos) << live.out;
    EXPECT_NE(requesting, std::string::npos) << live.out;
    EXPECT_LT(listening, requesting);
    EXPECT_LT(requesting, live.out.find(" was opened!"));
    // Accepts any second of the countdown from 10 to 1, because which of them are drawn depends on
    // timing.
    EXPECT_TRUE(std::regex_search(live.out, std::regex(announcement + ", (10|[1-9]) s left")));

    // A new unit for each form of output. The run before has flashed the other one, and this test
    // needs a unit that is running and has not been asked yet.
    MainUnitBoard inJson(nullptr, {}, running);
    const ProcessResult json = RunProcess(
        kCli, {"dsp", "--port", inJson.sim.SlavePath(), "--image", image, "--yes", "--json"},
        Scaled());
    EXPECT_EQ(json.status, 0) << json.err;
    const std::vector<std::string> records = SplitLines(Normalized(json.out));
    ASSERT_GE(records.size(), 3u);
    // The first three records are fixed. The countdown gives a single record with the full 10000
    // ms, not one a second as on the terminal; the first request follows with 2000 ms and its
    // attempt; the third is already a log line, so the unit answered the first request.
    EXPECT_EQ(records[0], R"({"type":"wait","t_ms":#,"text":")" + announcement +
                              R"(, 10 s left","what":")" + announcement +
                              R"(","remaining_ms":10000})");
    EXPECT_EQ(records[1], R"({"type":"wait","t_ms":#,"text":")" + asking +
                              R"(, attempt 1 of 10","what":")" + asking +
                              R"(","remaining_ms":2000,"attempt":1,"of":10})");
    EXPECT_EQ(records[2].find(R"({"type":"log")"), 0u) << records[2];
    EXPECT_EQ(SchemaViolations(json.out), "");

    MainUnitBoard plain(nullptr, {}, running);
    const ProcessResult text = RunProcess(
        kCli, {"dsp", "--port", plain.sim.SlavePath(), "--image", image, "--yes"}, Scaled());
    EXPECT_EQ(text.status, 0);
    // Neither a terminal nor JSON: the waits leave no trace, and the first thing in the output is
    // the opened port. A log written to a file therefore has no lines that were meant to be
    // overwritten.
    EXPECT_EQ(text.out.find("waiting"), std::string::npos);
    EXPECT_EQ(text.out.rfind(plain.sim.SlavePath() + " was opened!\n", 0), 0u) << text.out;
}

// --protocol: the unit is not probed, and only that protocol's image need be there.
TEST(UpgraderCli, ProtocolGivenSkipsTheDetection) {
    struct Case {
        const char* protocol;
        bool legacy;
        std::size_t numberedIdentifications;  // "MCU001" heard: the handshake's alone
    };
    for (const Case c : {Case{"legacy", true, 0}, Case{"numbered", false, 1}}) {
        SCOPED_TRACE(c.protocol);
        const std::shared_ptr<sim::McuBootloaderBase> mcu = McuBootloader(c.legacy);
        MainUnitBoard board(mcu);
        TempFolder folder;
        const upgrader::testing::McuImage image = upgrader::testing::MakeMcuImage(20, 10);
        const std::string path = folder.Write("given.mot", Lines(image.lines));
        // Only the image for the given protocol is passed. Without --protocol the program could
        // not know which one it needs before it had probed the unit.
        const ProcessResult run = RunProcess(
            kCli,
            {"mcu", "--port", board.sim.SlavePath(), c.legacy ? "--image-old" : "--image-new", path,
             "--protocol", c.protocol, "--yes", "--json"},
            Scaled());
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(mcu->HoldsExactly(image.blocks));
        // The legacy unit must not hear the numbered identification at all, and the numbered one
        // hears it once. A probe that was still sent would raise the count, even if it were left
        // out of the output.
        EXPECT_EQ(HeardStartingWith(board.sim, "MCU001"), c.numberedIdentifications);
        EXPECT_EQ(run.out.find("probing"), std::string::npos) << run.out;
        EXPECT_EQ(SchemaViolations(run.out), "");
    }
}

// What check tells of an image is what a run does with it: the blocks the job counts, the
// data commands the unit receives, and the sum the unit answers when asked.
TEST(UpgraderCli, CheckSaysWhatARunAgainstTheUnitThenDoes) {
    struct Case {
        const char* what;
        // The numbered case names no protocol on purpose: with an image given, check takes it as
        // one for the numbered protocol and writes one record.
        std::vector<std::string> checkArgs;  // after "check" and the image
        const char* job;
        const char* imageOption;
        const char* protocol;  // the unit's MCU bootloader; nullptr: none (DSP)
        // How a data command begins on the wire. The DSP and the numbered MCU protocol wrap the
        // data in SD_ commands; the legacy one sends the S2 records themselves.
        const char* dataPrefix;
    };
    const Case cases[] = {
        {"dsp", {"dsp"}, "dsp", "--image", nullptr, "SD_"},
        {"mcu numbered", {"mcu"}, "mcu", "--image-new", "numbered", "SD_"},
        {"mcu legacy", {"mcu", "--protocol", "legacy"}, "mcu", "--image-old", "legacy", "S2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::vector<std::string> lines = c.protocol == nullptr
                                                   ? upgrader::testing::DspImage(40, 30)
                                                   : upgrader::testing::MakeMcuImage(30, 12).lines;
        const std::string path = folder.Write("image", Lines(lines));
        std::vector<std::string> checkArgs = {"check"};
        checkArgs.insert(checkArgs.end(), c.checkArgs.begin(), c.checkArgs.end());
        checkArgs.insert(checkArgs.end(), {"--image", path, "--json"});
        const ProcessResult check = RunProcess(kCli, checkArgs, Scaled());
        EXPECT_EQ(check.status, 0) << check.out << check.err;
        EXPECT_EQ(SchemaViolations(check.out), "");

        MainUnitBoard board(
            c.protocol == nullptr ? nullptr : McuBootloader(std::string(c.protocol) == "legacy"));
        std::vector<std::string> runArgs = {
            c.job, "--port", board.sim.SlavePath(), c.imageOption, path, "--yes", "--json"};
        // Naming the protocol keeps the probes out of what the unit hears, and tells the run to
        // use the image option chosen for the case.
        if (c.protocol != nullptr) runArgs.insert(runArgs.end(), {"--protocol", c.protocol});
        const ProcessResult run = RunProcess(kCli, runArgs, Scaled());
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(SchemaViolations(run.out), "");
        // The last line is the one to compare: in the run's output the wait, log and progress
        // records come before the result.
        const std::string told = SplitLines(check.out).back();
        const std::string result = SplitLines(run.out).back();
        // The number of data commands comes from the simulator and not from the run's record. The
        // forecast of check is thus held against what arrived at the device, not against another
        // count by the same program.
        EXPECT_EQ(CheckAgainstRun(told, result, HeardStartingWith(board.sim, c.dataPrefix)), "")
            << told << "\n" << result;
    }
    // The words, and a refusal in the job's own.
    TempFolder folder;
    const ProcessResult missing =
        RunProcess(kCli, {"check", "dsp", "--image", folder.Path() + "/none.hex"}, Scaled());
    // A refused image ends with 1, as it does in a run. 2 is kept for command lines and ports that
    // are refused.
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(Normalized(missing.out, {{folder.Path(), "<folder>"}}),
              "Image: <folder>/none.hex\nKind: dsp (Intel HEX)\n"
              "Verdict: refused, missing: cannot open file: none.hex does not exist\n");
    const std::string inside =
        folder.Write("inside.mot", Lines(upgrader::testing::MakeMcuImage(0).lines));
    // Given one image and no protocol, check reports on that image alone, under the numbered
    // protocol, and does not go looking for the legacy one.
    const ProcessResult empty = RunProcess(kCli, {"check", "mcu", "--image", inside}, Scaled());
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.out.find("Kind: mcu, numbered protocol (Motorola S-records)\n"),
              std::string::npos);
    EXPECT_NE(empty.out.find("Verdict: refused, empty: inside.mot has no blocks!\n"),
              std::string::npos)
        << empty.out;
}

}  // namespace
}  // namespace cli_test
