// kestrune-station as a process: --help and --version without a desktop, the one line
// without one, usage errors, and Ctrl-C, SIGTERM and SIGHUP stopping every lane with its
// record on the disk and the ports as they were (the program reads no test setting).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "sim/DemoImage.h"
#include "console/CommandLine.h"
#include "station/cli/StationOptions.h"
#include "tests/cli/CliProcess.h"
#include "tests/station/StationTestKit.h"

namespace station_test {
namespace {

using cli_test::Process;
using cli_test::ProcessOptions;
using cli_test::ProcessResult;
using cli_test::RunProcess;

const std::string kStation = KESTRUNE_STATION_PATH;

const char* const kUsage =
    "usage: kestrune-station COMMAND [OPTIONS]\n"
    "Try 'kestrune-station --help' for more.\n";

ProcessOptions NoDesktop() {
    ProcessOptions options;
    options.env = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}};
    return options;
}

ProcessOptions Offscreen() {
    ProcessOptions options;
    options.env = {{"QT_QPA_PLATFORM", "offscreen"}, {"KESTRUNE_NO_SOUND", "1"}};
    return options;
}

// Waits (on inotify, real milliseconds) until the file holds count lines.
bool WaitForLines(const std::string& path, std::size_t count, int timeoutMs) {
    const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0) return false;
    const std::string folder = path.substr(0, path.rfind('/'));
    inotify_add_watch(fd, folder.c_str(), IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool done = FileLines(path).size() >= count;
    while (!done && std::chrono::steady_clock::now() < deadline) {
        pollfd wait{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        poll(&wait, 1, static_cast<int>(std::max<long>(1, left.count())));
        char events[4096];
        while (read(fd, events, sizeof events) > 0) {
        }
        done = FileLines(path).size() >= count;
    }
    close(fd);
    return done;
}

struct StationApp : ::testing::Test {
    TempFolder folder;
    const std::string image = folder.Write("dsp.hex", sim::demo::DspImageText(20));
    const std::string records = folder.Path() + "/records.jsonl";
};

TEST_F(StationApp, HelpAndVersionAnswerWithoutADesktop) {
    for (const char* ask : {"--help", "-h"}) {
        SCOPED_TRACE(ask);
        // After a job and a Qt option too: nothing of Qt is started for them.
        const ProcessResult run = RunProcess(kStation, {"inverter-dsp", "-style", "fusion", ask}, NoDesktop());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.rfind("usage: kestrune-station COMMAND [OPTIONS]\n", 0), 0u) << run.out;
        // The jobs and options are kestrune-station-cli's, less its report and --json, with the
        // window's words.
        const console::ProgramSpec& cli = station::cli::Program();
        for (const console::CommandSpec& job : cli.commands) {
            const bool listed = run.out.find("\n  " + job.name + " ") != std::string::npos;
            EXPECT_EQ(listed, job.name != "report") << job.name;
        }
        for (const console::OptionSpec& option : cli.options) {
            const bool listed = run.out.find("\n  " + option.name + " ") != std::string::npos;
            EXPECT_EQ(listed, option.name != "--json" && option.name != "--html") << option.name;
        }
        // The help wraps its paragraphs: the words, whatever the lines.
        const std::string words = std::regex_replace(run.out, std::regex("\\s+"), " ");
        for (const char* part : {"in a Yes/No box", "closing the window ends", " Exit status: ", "KESTRUNE_NO_SOUND",
                                 "SERIAL_COM_MAP", "kestrune-station-cli is the same station in a terminal"}) {
            EXPECT_NE(words.find(part), std::string::npos) << part;
        }
    }
    const ProcessResult version = RunProcess(kStation, {"--version"}, NoDesktop());
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex("kestrune-station [0-9.]+\n"))) << version.out;
}

TEST_F(StationApp, WithoutADesktopSaysSoInOneLineAndNamesTheConsoleFrontEnd) {
    Board board;
    const ProcessResult run =
        RunProcess(kStation, {"inverter-dsp", "--port", board.sim.SlavePath(), "--image", image, "--yes"}, NoDesktop());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "kestrune-station: the dialog needs a desktop (no display found); use kestrune-station-cli on a console\n");
    EXPECT_TRUE(board.sim.Heard().empty());
}

TEST_F(StationApp, UsageErrorsAreSaidWithStatus2AndNoByteIsSent) {
    Board board;
    const std::string port = board.sim.SlavePath();
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"flash-all", "--port", port}, "unknown command flash-all"},
        {{"inverter-dsp"}, "--port is required for inverter-dsp (once per lane)"},
        {{"inverter-mcu", "--port", port, "--baud", "9600"}, "option --baud does not apply to inverter-mcu"},
        {{"inverter-dsp", "--port", port, "--json"}, "unknown option --json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const ProcessResult run = RunProcess(kStation, c.args, Offscreen());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("kestrune-station: " + c.error + "\n" + kUsage), std::string::npos) << run.err;
    }
    // A map that is nearly right opens nothing, as in the console programs.
    ProcessOptions badMap = Offscreen();
    badMap.env["SERIAL_COM_MAP"] = "COM3=" + port + ",COM4=pts/1";
    const ProcessResult map = RunProcess(kStation, {"inverter-dsp", "--port", "COM3"}, badMap);
    EXPECT_EQ(map.status, 2);
    EXPECT_NE(
        map.err.find(
            "kestrune-station: SERIAL_COM_MAP entry \"COM4=pts/1\": pts/1 is not a device path "
            "(/dev/...)\n"),
        std::string::npos)
        << map.err;
    EXPECT_TRUE(board.sim.Heard().empty());
}

// Ctrl-C, SIGTERM or a logout: every lane stops as Exit does, with its record on the disk
// and its port as it was; the status is the console front end's, 130.
TEST_F(StationApp, StopSignalsStopEveryLaneWithItsRecordOnTheDisk) {
    const std::string big = folder.Write("big.hex", sim::demo::DspImageText(300));
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        std::remove(records.c_str());
        PacedBoards paced(2);
        std::vector<std::string> args = {"inverter-dsp", "--image", big, "--records", records, "--yes"};
        for (const std::string& arg : paced.PortArguments()) args.push_back(arg);
        Process station(kStation, args, Offscreen());
        ASSERT_TRUE(paced.WaitHeard(30));
        station.Signal(signal);
        const ProcessResult run = station.Wait();
        EXPECT_EQ(run.status, 130) << run.err;
        ExpectRecords(records, 2, "interrupted");
        paced.ExpectSettingsRestored();
    }
}

// A signal after every board finished: the records stay as they were written.
TEST_F(StationApp, ASignalAfterTheBoardsFinishedLeavesTheirRecords) {
    Board first, second;
    Process station(kStation,
                    {"inverter-dsp", "--port", first.sim.SlavePath(), "--port", second.sim.SlavePath(), "--image", image,
                     "--records", records, "--station", "bench-7"},
                    Offscreen());
    ASSERT_TRUE(WaitForLines(records, 2, 60000));
    station.Signal(SIGTERM);
    const ProcessResult run = station.Wait();
    EXPECT_EQ(run.status, 130) << run.err;
    ExpectRecords(records, 2, "finished");
    for (const std::string& record : FileLines(records)) EXPECT_EQ(Field(record, "station"), "bench-7");
    EXPECT_TRUE(first.Holds(image));
    EXPECT_TRUE(second.Holds(image));
}

}  // namespace
}  // namespace station_test
