// kestrune-cli as a production line runs it, measured (not tested):
//
//   1. Four boards at once, by four processes on four simulated inverters paced as
//      19200-baud wires, against one board alone: the front ends must not serialise on
//      anything they share, so four take (nearly) the time of one.
//   2. The cost of the console output: the job's lines per second with the live progress
//      line on a terminal and every log line, against --quiet into a file, unpaced; the two
//      take turns in the order A B B A, and the median of the rounds' ratios is the figure.
//
//   cli_bench [pacedLines] [unpacedLines] [rounds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <algorithm>

#include "bench/BenchSupport.h"
#include "sim/Bootloaders.h"
#include "sim/DemoImage.h"
#include "sim/ImageReport.h"
#include "sim/Inverter.h"
#include "sim/Simulator.h"
#include "tests/cli/Boards.h"

namespace {

using Clock = std::chrono::steady_clock;
using cli_test::Process;
using cli_test::ProcessOptions;

const std::string kCli = KESTRUNE_CLI_PATH;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// One inverter whose bootloader notes when the first and the last data line arrived.
struct TimedBoard {
    explicit TimedBoard(bool paced) : board(Options()) { board.sim.SetWirePacing(paced); }
    sim::BootloaderOptions Options() {
        sim::BootloaderOptions options;
        options.onLine = [this](const std::string& line) {
            if (line.rfind("SD_", 0) != 0) return;
            std::lock_guard lock(mutex);
            const auto now = Clock::now();
            if (lines++ == 0) first = now;
            last = now;
        };
        return options;
    }
    double LinesPerSecond() {
        std::lock_guard lock(mutex);
        return lines > 1 ? (lines - 1) / Seconds(last - first) : 0;
    }
    std::mutex mutex;
    int lines = 0;
    Clock::time_point first, last;
    cli_test::Board board;
};

// Runs one kestrune-cli per board at once; the wall time from the first start to the last end.
double RunBoards(std::vector<std::unique_ptr<TimedBoard>>& boards, const std::string& image,
                 bool terminal, const std::vector<std::string>& extra, double* cpuSeconds = nullptr) {
    std::string map;
    for (std::size_t i = 0; i < boards.size(); ++i) {
        map += (i ? "," : "") + std::string("COM") + std::to_string(11 + i) + "=" +
               boards[i]->board.sim.SlavePath();
    }
    ProcessOptions options;
    options.env = {{"SERIAL_COM_MAP", map}};
    options.terminal = terminal;
    const auto start = Clock::now();
    std::vector<std::unique_ptr<Process>> runs;
    for (std::size_t i = 0; i < boards.size(); ++i) {
        std::vector<std::string> args = {"dsp", "--port", "COM" + std::to_string(11 + i),
                                         "--image", image, "--baud", "19200"};
        args.insert(args.end(), extra.begin(), extra.end());
        runs.push_back(std::make_unique<Process>(kCli, args, options));
    }
    bool allGood = true;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const cli_test::ProcessResult result = runs[i]->Wait(600000);
        allGood = allGood && result.status == 0 && boards[i]->board.Holds(image);
        if (cpuSeconds != nullptr) *cpuSeconds += result.cpuSeconds;
    }
    const double seconds = Seconds(Clock::now() - start);
    if (!allGood) std::printf("  (a run failed or a device does not hold the image)\n");
    return seconds;
}

using bench::Median;

}  // namespace

int main(int argc, char** argv) {
    const uint32_t pacedLines = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 200;
    const uint32_t unpacedLines = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 5000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    cli_test::TempFolder folder;
    const std::string paced = folder.Write("paced.hex", sim::demo::DspImageText(pacedLines));
    const std::string unpaced = folder.Write("unpaced.hex", sim::demo::DspImageText(unpacedLines));

    std::printf("four boards at once against one, 19200-baud wires, %u data lines each\n", pacedLines);
    std::vector<double> one, four;
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::unique_ptr<TimedBoard>> single;
        single.push_back(std::make_unique<TimedBoard>(true));
        one.push_back(RunBoards(single, paced, false, {"--quiet"}));
        std::vector<std::unique_ptr<TimedBoard>> boards;
        for (int i = 0; i < 4; ++i) boards.push_back(std::make_unique<TimedBoard>(true));
        four.push_back(RunBoards(boards, paced, false, {"--quiet"}));
        std::printf("  round %d: one board %.2f s, four boards %.2f s\n", round + 1, one.back(),
                    four.back());
    }
    std::printf("  median: one %.2f s, four %.2f s: four take %+.1f %% of one's time\n", Median(one),
                Median(four), (Median(four) / Median(one) - 1) * 100);
    std::printf("BENCH four-boards %.3f one board %.2f s, four at once %.2f s (%u lines each)\n",
                Median(four) / Median(one), Median(one), Median(four), pacedLines);

    std::printf("\nconsole output, unpaced, %u data lines\n", unpacedLines);
    {
        // A first run warms the caches and the page cache for both sides alike.
        std::vector<std::unique_ptr<TimedBoard>> warm;
        warm.push_back(std::make_unique<TimedBoard>(false));
        RunBoards(warm, unpaced, false, {"--quiet"});
    }
    // a: --quiet into a file, b: the live line on a terminal, lines per second
    bench::PairedRounds rates;
    std::vector<double> quietCpu, liveCpu;
    const auto runOne = [&](bool terminal, std::vector<double>& cpuPerLine) {
        double cpu = 0;
        std::vector<std::unique_ptr<TimedBoard>> board;
        board.push_back(std::make_unique<TimedBoard>(false));
        if (terminal) {
            RunBoards(board, unpaced, true, {}, &cpu);
        } else {
            RunBoards(board, unpaced, false, {"--quiet"}, &cpu);
        }
        cpuPerLine.push_back(cpu * 1e6 / unpacedLines);
        return board[0]->LinesPerSecond();
    };
    rates.Run(
        rounds, [&] { return runOne(false, quietCpu); }, [&] { return runOne(true, liveCpu); });
    for (std::size_t round = 0; round < rates.ratios.size(); ++round) {
        std::printf("  round %zu: --quiet into a file %.0f lines/s (%.0f us CPU a line), terminal with "
                    "live line %.0f lines/s (%.0f us)\n",
                    round + 1, rates.a[round], quietCpu[round], rates.b[round], liveCpu[round]);
    }
    std::printf("  median: %.0f against %.0f lines/s; the rounds' ratios put the output's cost at "
                "%.1f %% of the lines per second; CPU %.0f against %.0f us a line\n",
                Median(rates.a), Median(rates.b), (1 - rates.MedianRatio()) * 100,
                Median(quietCpu), Median(liveCpu));
    std::printf("BENCH console-output %.3f median of %d rounds' ratios; live line on a terminal %.0f "
                "lines/s, --quiet into a file %.0f lines/s\n",
                rates.MedianRatio(), rounds, Median(rates.b), Median(rates.a));
    return 0;
}
