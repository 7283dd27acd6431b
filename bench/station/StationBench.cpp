// The station measured (not tested), on simulated inverters paced as 19200-baud wires:
//
//   1. 24 lanes at once against one lane: kestrune-station-cli's wall time. The lanes must
//      not serialise on anything they share, so 24 take (nearly) the time of one.
//   2. The station's CPU per lane while those 24 lanes flash, as a share of one core, and
//      its memory per lane against one kestrune-cli process per port.
//   3. From a port path appearing (a by-id link made) to the lane's first byte on the wire,
//      with the engine watching: the byte is read off a bare pty of our own.
//   4. 8 lanes of which 3 carry faults (a silent device, an unplug, a rejected line): the
//      5 good lanes' time (their records' duration) against the same lanes in a clean run.
//
// The compared runs take turns in the order A B B A; the median of the rounds' ratios is
// the figure (bench::PairedRounds).
//
//   station_bench [lines] [rounds] [parts]     (parts: any of 1234, default all)
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/Clock.h"
#include "sim/DemoImage.h"
#include "station/Station.h"
#include "tests/cli/Boards.h"
#include "tests/cli/CliProcess.h"
#include "tests/platform/PtyPair.h"

namespace {

using Clock = std::chrono::steady_clock;
using cli_test::Board;
using cli_test::Process;
using cli_test::ProcessResult;

const std::string kStation = KESTRUNE_STATION_CLI_PATH;
const std::string kCli = KESTRUNE_CLI_PATH;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

long NumberField(const std::string& json, const std::string& key) {
    const std::string label = "\"" + key + "\":";
    const std::size_t at = json.find(label);
    return at == std::string::npos ? -1 : std::atol(json.c_str() + at + label.size());
}

struct StationRun {
    double seconds = 0;
    ProcessResult result;
    std::vector<std::string> records;
    bool allFinished = false;
};

std::vector<std::unique_ptr<Board>> PacedBoards(const std::vector<sim::BootloaderOptions>& options) {
    std::vector<std::unique_ptr<Board>> boards;
    for (const sim::BootloaderOptions& option : options) {
        boards.push_back(std::make_unique<Board>(option));
        boards.back()->sim.SetWirePacing(true);
    }
    return boards;
}

// kestrune-station-cli inverter-dsp over the boards, into a pipe, with a records file.
StationRun RunStation(const std::vector<std::unique_ptr<Board>>& boards, const std::string& image,
                      const std::string& records) {
    std::filesystem::remove(records);
    std::vector<std::string> args = {"inverter-dsp", "--image", image, "--baud", "19200", "--records", records};
    for (const auto& board : boards) {
        args.push_back("--port");
        args.push_back(board->sim.SlavePath());
    }
    StationRun run;
    const auto start = Clock::now();
    Process station(kStation, args);
    run.result = station.Wait(900000);
    run.seconds = Seconds(Clock::now() - start);
    run.records = cli_test::SplitLines(cli_test::ReadWholeFile(records));
    run.allFinished = run.result.status == 0;
    return run;
}

// The longest of the given lanes' durations in a run's records, in seconds.
double LongestOf(const StationRun& run, const std::vector<int>& lanes) {
    long longest = 0;
    for (const std::string& record : run.records) {
        const long lane = NumberField(record, "lane");
        if (std::find(lanes.begin(), lanes.end(), lane) != lanes.end()) {
            longest = std::max(longest, NumberField(record, "duration_ms"));
        }
    }
    return static_cast<double>(longest) / 1000.0;
}

// ---- 3: from a path appearing to the first byte ----------------------------------------------

// Counts the lanes' verdicts, so that a round waits for the run it started to end.
class Verdicts final : public station::StationObserver {
public:
    void LaneChanged(const station::LaneView& lane) override {
        if (lane.state != station::LaneState::Finished && lane.state != station::LaneState::Failed) return;
        std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    bool WaitFor(unsigned count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(120), [&] { return count_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    unsigned count_ = 0;
};

std::vector<double> AppearToFirstByte(const std::string& image, int rounds) {
    char name[] = "/tmp/station-bench-by-id-XXXXXX";
    const std::string folder = mkdtemp(name);
    const std::string link = folder + "/usb-FTDI_BENCH01-if00-port0";
    station::StationConfig config;
    config.job = station::JobName::InverterDsp;
    config.ports = {link};
    config.image = image;
    config.watch = true;
    config.stationName = "bench";
    config.confirmed = true;
    Verdicts verdicts;
    std::vector<double> seconds;
    {
        station::Station station(config, verdicts);
        std::string error;
        if (!station.Start(error)) {
            std::printf("  station: %s\n", error.c_str());
            return seconds;
        }
        for (int round = 0; round < rounds; ++round) {
            // A bare pty whose far end we read ourselves.
            auto pty = std::make_unique<PtyPair>();
            const auto plugged = Clock::now();
            std::filesystem::create_symlink(pty->Path(), link);
            pty->Receive(1, 60000);
            const auto first = Clock::now();
            seconds.push_back(Seconds(first - plugged));
            std::printf("  round %d: %.4f s\n", round + 1, seconds.back());
            // Pulled out again: the lane's run ends on the hang-up, and the lane waits.
            std::filesystem::remove(link);
            pty.reset();
            verdicts.WaitFor(static_cast<unsigned>(round + 1));
        }
        station.Stop();
    }
    platform::ResetShutdown();
    std::filesystem::remove_all(folder);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const uint32_t lines = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 200;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string parts = argc > 3 ? argv[3] : "1234";
    auto part = [&](char which) { return parts.find(which) != std::string::npos; };
    // Line by line, also into a file: a long benchmark shows how far it got.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    constexpr int kLanes = 24;
    cli_test::TempFolder folder;
    const std::string image = folder.Write("paced.hex", sim::demo::DspImageText(lines));
    const std::string records = folder.Path() + "/records.jsonl";

    // 1 and 2: one lane (a), 24 lanes at once (b).
    if (part('1') || part('2')) {
    std::printf("24 lanes at once against one, 19200-baud wires, %u data lines each\n", lines);
    bench::PairedRounds times;
    std::vector<double> cpuShares;
    std::vector<long> rssOne, rssAll;
    bool good = true;
    times.Run(
        rounds,
        [&] {
            const auto boards = PacedBoards(std::vector<sim::BootloaderOptions>(1));
            const StationRun run = RunStation(boards, image, records);
            good = good && run.allFinished && boards[0]->Holds(image);
            rssOne.push_back(run.result.maxRssKb);
            return run.seconds;
        },
        [&] {
            const auto boards = PacedBoards(std::vector<sim::BootloaderOptions>(kLanes));
            const StationRun run = RunStation(boards, image, records);
            for (const auto& board : boards) good = good && board->Holds(image);
            good = good && run.allFinished && run.records.size() == kLanes;
            cpuShares.push_back(run.result.cpuSeconds / run.seconds / kLanes);
            rssAll.push_back(run.result.maxRssKb);
            return run.seconds;
        });
    for (std::size_t round = 0; round < times.ratios.size(); ++round) {
        std::printf("  round %zu: one lane %.2f s, 24 lanes %.2f s (%.4f of a core per lane)\n", round + 1,
                    times.a[round], times.b[round], cpuShares[round]);
    }
    if (!good) std::printf("  (a run failed or a device does not hold the image)\n");
    std::printf("BENCH station-24-lanes %.3f median of %d rounds' ratios; one lane %.2f s, 24 lanes %.2f s "
                "(%u lines each)\n",
                times.MedianRatio(), rounds, bench::Median(times.a), bench::Median(times.b), lines);
    const double cpu = bench::Median(cpuShares);
    std::printf("BENCH station-cpu-per-lane %.4f share of one core per lane while 24 lanes flash (%.2f %%)\n", cpu,
                cpu * 100);

    // The memory a lane adds, against one kestrune-cli process per port.
    long cliRss = 0;
    {
        Board board;
        board.sim.SetWirePacing(true);
        const ProcessResult cli = cli_test::RunProcess(
            kCli, {"dsp", "--port", board.sim.SlavePath(), "--image", image, "--baud", "19200", "--quiet"});
        cliRss = cli.maxRssKb;
    }
    std::vector<long> sortedOne = rssOne, sortedAll = rssAll;
    std::sort(sortedOne.begin(), sortedOne.end());
    std::sort(sortedAll.begin(), sortedAll.end());
    const long one = sortedOne[sortedOne.size() / 2];
    const long all = sortedAll[sortedAll.size() / 2];
    const double perLane = static_cast<double>(all - one) / (kLanes - 1);
    std::printf("BENCH station-memory-per-lane %.3f a lane %.0f KB (station peak %ld KB with one lane, %ld KB with "
                "24) / one kestrune-cli process %ld KB\n",
                perLane / static_cast<double>(cliRss), perLane, one, all, cliRss);
    }

    // 3: from a path appearing to the first byte.
    if (part('3')) {
    std::printf("\nfrom a by-id link appearing to the lane's first byte on the wire\n");
    std::vector<double> appear = AppearToFirstByte(image, 10);
    if (!appear.empty()) {
        std::sort(appear.begin(), appear.end());
        std::printf("BENCH station-appear-to-first-byte %.4f s from the link to the first byte: median of %zu, "
                    "longest %.4f s (goal 1 s)\n",
                    bench::Median(appear), appear.size(), appear.back());
    }
    }

    // 4: 8 lanes, 3 with faults, against a clean run.
    if (part('4')) {
    std::printf("\n8 lanes of which 3 carry faults (silent, unplugged, a rejected line), 19200-baud wires\n");
    const std::vector<int> goodLanes = {1, 3, 4, 6, 8};
    std::vector<sim::BootloaderOptions> faulty(8);
    faulty[1].silent = true;
    faulty[4].hangupAfterLine = static_cast<int>(lines / 2);
    faulty[6].dropAckLine = static_cast<int>(lines / 3);
    bench::PairedRounds faults;
    bool faultsGood = true;
    faults.Run(
        rounds,
        [&] {
            const auto boards = PacedBoards(std::vector<sim::BootloaderOptions>(8));
            const StationRun run = RunStation(boards, image, records);
            faultsGood = faultsGood && run.allFinished;
            return LongestOf(run, goodLanes);
        },
        [&] {
            const auto boards = PacedBoards(faulty);
            const StationRun run = RunStation(boards, image, records);
            for (int lane : goodLanes) faultsGood = faultsGood && boards[lane - 1]->Holds(image);
            faultsGood = faultsGood && run.result.status == 1 && run.records.size() == 8;
            return LongestOf(run, goodLanes);
        });
    for (std::size_t round = 0; round < faults.ratios.size(); ++round) {
        std::printf("  round %zu: the 5 good lanes %.2f s clean, %.2f s beside the faults\n", round + 1,
                    faults.a[round], faults.b[round]);
    }
    if (!faultsGood) std::printf("  (a good lane failed, or a faulty one did not)\n");
    std::printf("BENCH station-faults-8 %.3f median of %d rounds' ratios; 5 good lanes %.2f s clean, %.2f s beside "
                "3 faulty lanes\n",
                faults.MedianRatio(), rounds, bench::Median(faults.a), bench::Median(faults.b));
    }
    return 0;
}
