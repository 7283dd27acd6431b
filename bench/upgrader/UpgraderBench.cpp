// How fast vexa-upgrader's DSP data phase runs, and what its waiting costs.
//
//   upgrader_bench [lines] [pacedLines] [rounds]
//
// 1. CPU time of one ReadLine that waits 8 s for a device that never answers.
// 2. Programs a DSP image of `lines` lines (default 1000) with ProgramDspImage into the
//    simulated main unit with no wire delays, next to a raw write()/read() exchange of the
//    same data commands with the same kind of simulated device, in the same run; the two
//    take turns for `rounds` rounds (default 15); the ratio of each round (the two runs of a
//    round meet the same load on a shared machine) and their median are reported.
// 3. Programs `pacedLines` lines (default 100) with the simulator pacing the wire at 9600
//    baud both ways, and reports the share of the wire limit: the bytes of every data
//    command and acknowledgement at 10 bits per byte, over 9600 bit/s.
//
// The job's figures cover its data phase: from "Program flash ........." to the
// acknowledgement of the last line.
#include <fcntl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/Clock.h"
#include "platform/System.h"
#include "sim/Bootloaders.h"
#include "sim/MainUnit.h"
#include "sim/Seams.h"
#include "sim/Simulator.h"
#include "upgrader/bootloader/ImageInfo.h"
#include "upgrader/bootloader/NumberedProtocol.h"
#include "upgrader/bootloader/UpgradeJob.h"
#include "upgrader/job/DialogOps.h"
#include "upgrader/job/UpgradeState.h"
#include "upgrader/serial/Serial.h"

namespace {

using Clock = std::chrono::steady_clock;

// A dialog that does nothing but note when the data phase begins and ends.
class BenchOps : public upgrader::DialogOps {
  public:
    explicit BenchOps(int lastBlock) : lastBlock_(lastBlock) {}
    using DialogOps::LogLine;
    void LogLine(const std::string& text, outcome::Severity) override {
        if (text == "Program flash .........") start_ = Clock::now();
    }
    void MessageBox(const std::string& text, const std::string&) override {
        std::fprintf(stderr, "upgrader_bench: message box \"%s\"\n", text.c_str());
    }
    bool AskYesNo(const std::string&, const std::string&) override { return true; }
    void EnableUpgradeButton(bool) override {}
    void StartTimer(int, uint32_t) override {}
    void StopTimer(int) override {}
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int pos) override {
        if (pos == lastBlock_) end_ = Clock::now();
    }
    void SetTotalBlocksText(const std::string&) override {}
    void RefreshTexts() override {}
    std::string SelectedPort() override { return {}; }

    double Seconds() const { return std::chrono::duration<double>(end_ - start_).count(); }

  private:
    int lastBlock_;
    Clock::time_point start_{};
    Clock::time_point end_{};
};

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::string Hex2(unsigned value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
    return text;
}

// 16-byte data records with their checksums, an end record last; no 3FFE line, so that
// the data phase is lines only.
std::vector<std::string> Image(int lines) {
    std::vector<std::string> image;
    for (int i = 1; i < lines; ++i) {
        const unsigned address = static_cast<unsigned>(i * 16) & 0x3FF0u;
        std::string record = ":10" + Hex2(address >> 8) + Hex2(address) + "00";
        unsigned sum = 0x10 + (address >> 8) + (address & 0xFF);
        for (unsigned k = 0; k < 16; ++k) {
            const unsigned byte = (static_cast<unsigned>(i) * 7 + k * 13) & 0xFF;
            record += Hex2(byte);
            sum += byte;
        }
        image.push_back(record + Hex2(0x100 - (sum & 0xFF)));
    }
    image.push_back(":00000001FF");
    return image;
}

std::string Number(int n) {
    return upgrader::BlockNumberText(static_cast<uint32_t>(n));
}

// At 9600 and quiet: the program speaks first, so no banner line meets a reply.
sim::MainUnit::Options QuietUnit() {
    sim::MainUnit::Options options;
    options.bannerLines = 1;
    options.bannerPeriodMs = 600000;
    return options;
}

struct Phase {
    double seconds = 0;
    bool ok = false;
    std::size_t wireBytes = 0;  // data commands and acknowledgements
};

// ProgramDspImage from the handshake to "SV", timed over its data phase.
Phase RunJob(const std::string& imagePath, int lines, bool paced) {
    auto boot = std::make_shared<sim::MainDspBootloader>();
    sim::Simulator simulator(std::make_shared<sim::MainUnit>(QuietUnit(), boot));
    simulator.SetWirePacing(paced);
    upgrader::UpgradeState state;
    BenchOps ops(lines);
    upgrader::SerialPort port;
    upgrader::Upgrader u{state, ops, port};
    Phase phase;
    if (!port.Open(simulator.SlavePath(), 9600)) return phase;
    state.jobKind = upgrader::JobKind::UpdateDsp;
    state.imagePath.Set(imagePath);
    upgrader::LoadImageInfo(u);
    upgrader::ProgramDspImage(u);
    port.Close();
    phase.seconds = ops.Seconds();
    phase.ok = state.progressPhase.load() == upgrader::ProgressPhase::Finished &&
               static_cast<int>(boot->StoredLines().size()) == lines;
    for (const sim::HeardCommand& heard : simulator.Heard()) {
        if (heard.bytes.rfind("SD_", 0) == 0) phase.wireBytes += heard.bytes.size() + 9;
    }
    return phase;
}

// The same data commands by plain write() and read() on the same kind of device.
Phase RunRaw(const std::vector<std::string>& image) {
    auto boot = std::make_shared<sim::MainDspBootloader>();
    sim::Simulator simulator(std::make_shared<sim::MainUnit>(QuietUnit(), boot));
    Phase phase;
    const int fd = open(simulator.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return phase;
    bench::MakeRaw(fd, B9600);
    bool ok = true;
    const auto start = Clock::now();
    for (std::size_t i = 0; i < image.size() && ok; ++i) {
        const std::string number = Number(static_cast<int>(i) + 1);
        const std::string command = "SD_" + number + image[i] + "\r";
        ok = write(fd, command.data(), command.size()) == static_cast<ssize_t>(command.size());
        std::string reply;
        char buffer[64];
        while (ok && reply.find('\r') == std::string::npos) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            ok = n > 0;
            if (ok) reply.append(buffer, static_cast<std::size_t>(n));
        }
        ok = ok && reply.rfind("ST4_" + number, 0) == 0;
    }
    phase.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    phase.ok = ok && boot->StoredLines().size() == image.size();
    close(fd);
    return phase;
}

using bench::Median;

int ArgOr(int argc, char** argv, int index, int fallback) {
    return argc > index ? std::max(1, std::atoi(argv[index])) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const int lines = ArgOr(argc, argv, 1, 1000);
    const int pacedLines = ArgOr(argc, argv, 2, 100);
    const int rounds = ArgOr(argc, argv, 3, 15);

    // 1. Waiting for a silent device.
    {
        sim::MainUnit::Options quiet;
        quiet.banner = false;  // and so at 2400 baud: nothing reaches the port at 9600
        sim::Simulator simulator(std::make_shared<sim::MainUnit>(quiet));
        upgrader::SerialPort port;
        if (!port.Open(simulator.SlavePath(), 9600)) return 1;
        char line[64];
        const double cpu0 = ThreadCpuSeconds();
        const auto t0 = Clock::now();
        const int got = port.ReadLine(line, sizeof line, 8000);
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        const double cpu = ThreadCpuSeconds() - cpu0;
        std::printf("ReadLine on a silent device: %.3f s waited, %.3f ms CPU, result %d\n", wall,
                    cpu * 1000, got);
        std::printf("BENCH upgrader-wait-cpu %.5f %.1f ms CPU in %.2f s of waiting\n", cpu / wall,
                    cpu * 1000, wall);
    }

    // 2. Job against the raw exchange, unpaced. The job's closing waits (2 s of FinishRun)
    // run on a faster clock, so that many short rounds fit; the figures are real time.
    sim::SetTimeScale(50);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("upgrader-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::vector<std::string> image = Image(lines);
    {
        std::ofstream file(dir / "dsp.hex", std::ios::binary);
        for (const std::string& line : image) file << line << "\r\n";
    }
    std::vector<double> jobRates;
    std::vector<double> rawRates;
    std::vector<double> ratios;  // per round: the two runs of a round share the machine's load
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        const Phase job = RunJob((dir / "dsp.hex").string(), lines, false);
        const Phase raw = RunRaw(image);
        ok = ok && job.ok && raw.ok;
        jobRates.push_back(lines / job.seconds);
        rawRates.push_back(lines / raw.seconds);
        ratios.push_back(raw.seconds / job.seconds);
    }
    const double jobRate = Median(jobRates);
    const double rawRate = Median(rawRates);
    std::printf(
        "DSP data phase, %d lines, median of %d rounds: job %.0f lines/s, raw "
        "write()/read() %.0f lines/s; job/raw per round:",
        lines, rounds, jobRate, rawRate);
    for (double ratio : ratios) std::printf(" %.3f", ratio);
    std::printf(", median %.3f%s\n", Median(ratios), ok ? "" : " (RUN FAILED)");
    std::printf("BENCH upgrader-job-vs-exchange %.3f DSP job %.0f lines/s, raw write()/read() %.0f lines/s\n",
                Median(ratios), jobRate, rawRate);

    // 3. Paced as a 9600-baud wire, at real time (the simulator paces on the clock).
    sim::SetTimeScale(1);
    {
        std::ofstream file(dir / "paced.hex", std::ios::binary);
        for (int i = 0; i < pacedLines; ++i) file << image[static_cast<std::size_t>(i)] << "\r\n";
    }
    const Phase paced = RunJob((dir / "paced.hex").string(), pacedLines, true);
    const double wireSeconds = static_cast<double>(paced.wireBytes) * 10.0 / 9600.0;
    std::printf(
        "DSP data phase at 9600 baud, %d lines: %.3f s against %.3f s of wire time, "
        "%.1f %% of the wire limit%s\n",
        pacedLines, paced.seconds, wireSeconds, 100.0 * wireSeconds / paced.seconds,
        paced.ok ? "" : " (RUN FAILED)");
    std::printf("BENCH upgrader-wire-share-9600 %.3f %d lines in %.3f s, wire limit %.3f s\n",
                wireSeconds / paced.seconds, pacedLines, paced.seconds, wireSeconds);
    std::filesystem::remove_all(dir);
    return ok && paced.ok ? 0 : 1;
}
