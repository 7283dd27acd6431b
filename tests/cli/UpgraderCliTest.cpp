// vexa-upgrader-cli as a technician and a script run it, against the simulated main unit
// on pseudo-terminals: the DSP run, the MCU run by either protocol, the question, Ctrl-C.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <regex>

#include "image/Sha256.h"
#include "sim/MainUnit.h"
#include "sim/MainUnitMcu.h"
#include "tests/cli/Boards.h"
#include "tests/upgrader/mcu/McuTestKit.h"
#include "tests/upgrader/UpgraderTestKit.h"

namespace cli_test {
namespace {

const std::string kCli = UPGRADER_CLI_PATH;

ProcessOptions Scaled() {
    ProcessOptions options;
    options.env = {{"SERIAL_COM_MAP", ""}, {"KESTRUNE_TEST_TIME_SCALE", kTestTimeScale}};
    return options;
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The main unit announcing itself at 9600, with its DSP bootloader and an MCU one.
struct MainUnitBoard {
    explicit MainUnitBoard(std::shared_ptr<sim::LineHandler> mcu = nullptr,
                           sim::BootloaderOptions dspOptions = {})
        : dsp(std::make_shared<sim::MainDspBootloader>(std::move(dspOptions))),
          unit(std::make_shared<sim::MainUnit>(sim::MainUnit::Options{}, dsp, std::move(mcu))),
          sim(unit) {}
    std::shared_ptr<sim::MainDspBootloader> dsp;
    std::shared_ptr<sim::MainUnit> unit;
    sim::Simulator sim;
};

TEST(UpgraderCli, DspRunFinishesAndTheUnitHoldsTheImage) {
    MainUnitBoard board;
    TempFolder folder;
    const std::string image = folder.Write("dsp.hex", Lines(upgrader::testing::DspImage(50, 48)));
    const ProcessResult run =
        RunProcess(kCli, {"dsp", "--port", board.sim.SlavePath(), "--image", image, "--yes"}, Scaled());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(sim::CompareWithImage(board.dsp->StoredLines(), image), sim::kHoldsImage);
    const std::vector<std::string> lines = SplitLines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), board.sim.SlavePath() + " was opened!");
    EXPECT_NE(run.out.find("Verify flash data ok!\n"), std::string::npos);
    EXPECT_EQ(lines.back().rfind("Result: finished (dsp on " + board.sim.SlavePath() +
                                     ", image " + image + " sha256 " + *image::FileSha256(image),
                                 0),
              0u)
        << lines.back();
}

TEST(UpgraderCli, McuRunTakesTheImageOfTheProtocolTheUnitSpeaks) {
    struct Case {
        const char* what;
        bool legacy;
    };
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
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(mcu->HoldsExactly(c.legacy ? oldImage.blocks : newImage.blocks));
        const std::string result = SplitLines(run.out).back();
        EXPECT_NE(result.find("\"image\":\"" + (c.legacy ? oldPath : newPath) + "\""),
                  std::string::npos)
            << result;
        EXPECT_NE(result.find("\"outcome\":\"finished\""), std::string::npos) << result;
    }
}

TEST(UpgraderCli, QuestionWithoutATerminalIsRefusedBeforeAnythingIsSent) {
    MainUnitBoard board;
    TempFolder folder;
    const std::string image = folder.Write("dsp.hex", Lines(upgrader::testing::DspImage(10)));
    const ProcessResult run =
        RunProcess(kCli, {"dsp", "--port", board.sim.SlavePath(), "--image", image}, Scaled());
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("give --yes"), std::string::npos) << run.err;
    EXPECT_TRUE(board.sim.Heard().empty());
}

TEST(UpgraderCli, FailuresEndWithTheirStatus) {
    TempFolder folder;
    const std::string image = folder.Write("dsp.hex", Lines(upgrader::testing::DspImage(30, 28)));
    {
        sim::BootloaderOptions wrongSum;
        wrongSum.wrongSum = true;
        MainUnitBoard board(nullptr, wrongSum);
        const ProcessResult run = RunProcess(
            kCli, {"dsp", "--port", board.sim.SlavePath(), "--image", image, "--yes", "--quiet"},
            Scaled());
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_EQ(SplitLines(run.out).front(), "Verify flash data fail!") << run.out;
    }
    {
        // Nothing would be sent and the run reported finished: exit status 0 for a unit
        // that holds another image.
        sim::BootloaderOptions claims;
        claims.claimedResumeLine = 9999;
        MainUnitBoard board(nullptr, claims);
        const ProcessResult run = RunProcess(
            kCli, {"dsp", "--port", board.sim.SlavePath(), "--image", image, "--yes", "--quiet"},
            Scaled());
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_EQ(SplitLines(run.out).front(),
                  "Resume point 9999 is past the image's 30 lines: not trusted")
            << run.out;
        EXPECT_EQ(board.dsp->DataNumbers().size(), 0u);
    }
    {
        MainUnitBoard board;
        const ProcessResult run = RunProcess(
            kCli, {"dsp", "--port", board.sim.SlavePath(), "--image", folder.Path() + "/none.hex",
                   "--yes"},
            Scaled());
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find("cannot open file"), std::string::npos) << run.out;
    }
    const ProcessResult missing =
        RunProcess(kCli, {"dsp", "--port", "/dev/kestrune-no-such-port", "--yes"}, Scaled());
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("no such device"), std::string::npos) << missing.err;
}

TEST(UpgraderCli, CtrlCDuringProgrammingEndsTheRunWithStatus130) {
    std::atomic<pid_t> target{-1};
    sim::BootloaderOptions options;
    options.onLine = [&](const std::string& line) {
        // The device answers this line only once the program has the signal.
        if (line.rfind("SD_0060", 0) == 0 && target.load() > 0) {
            InterruptAndWaitTaken(target.exchange(-1));
        }
    };
    MainUnitBoard board(nullptr, options);
    TempFolder folder;
    const std::string image = folder.Write("dsp.hex", Lines(upgrader::testing::DspImage(300, 298)));
    const termios before = LineSettings(board.sim.SlavePath());
    Process run(kCli, {"dsp", "--port", board.sim.SlavePath(), "--image", image, "--yes"}, Scaled());
    target = run.Pid();
    const ProcessResult result = run.Wait();
    EXPECT_EQ(result.status, 130) << result.out << result.err;
    EXPECT_LT(board.dsp->StoredLines().size(), 80u) << "the run stopped at once";
    const termios after = LineSettings(board.sim.SlavePath());
    EXPECT_EQ(after.c_cflag, before.c_cflag) << "line settings restored";
}

TEST(UpgraderCli, UsageErrorsAndListPorts) {
    struct Case {
        std::vector<std::string> args;
        const char* names;
    };
    const Case cases[] = {
        {{}, "no command given"},
        {{"dsp"}, "--port is required for dsp"},
        {{"mcu", "--port", "COM1", "--image", "x"}, "option --image does not apply to mcu"},
        {{"dsp", "--port", "COM1", "--image-old", "x"}, "apply to mcu only"},
        {{"dsp", "--port", "COM1", "--baud", "9600"}, "unknown option --baud"},
    };
    for (const Case& c : cases) {
        const ProcessResult run = RunProcess(kCli, c.args);
        EXPECT_EQ(run.status, 2) << c.names;
        EXPECT_NE(run.err.find(c.names), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("usage: vexa-upgrader-cli"), std::string::npos);
    }
    MainUnitBoard board;
    ProcessOptions options = Scaled();
    options.env["SERIAL_COM_MAP"] = "COM1=,COM2=,COM3=,COM4=,COM19=" + board.sim.SlavePath() +
                                    ",COM20=" + board.sim.SlavePath();
    const ProcessResult list = RunProcess(kCli, {"list-ports"}, options);
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("COM19  " + board.sim.SlavePath() + ": available"), std::string::npos)
        << list.out;
    EXPECT_EQ(list.out.find("COM20"), std::string::npos) << "the upgrader probes COM0 to COM19";
}

}  // namespace
}  // namespace cli_test
