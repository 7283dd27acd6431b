// How fast an MCU image goes into the main unit by each protocol, and what the legacy
// protocol's polling costs while a device says nothing.
//
//   upgrader_mcu_bench [blocks] [rounds] [silentMs] [pacedBlocks]
//
// 1. Programs an image of `blocks` S2 blocks (default 5000) into the simulated numbered
//    and legacy bootloaders with no wire delays, through the routines the job runs, and
//    sets the lines per second beside a bare exchange of the same lines (Write and
//    ReadLine on the same port, to the same simulated device) in the same run. The two
//    take turns in the order A B B A for `rounds` rounds (default 7), and the median of the
//    rounds' ratios is the figure (goal: the routine at 0.9 of the bare exchange or better). The routine's clock runs from the
//    first block heard to the closing command ("RES" or "SV").
// 2. Programs `pacedBlocks` blocks (default 60) and a verification block by each protocol
//    with the simulator pacing a 9600-baud wire both ways, a byte at a time, on the real
//    clock, and reports the share of the wire limit and the "SUM" commands of the check.
// 3. Runs the legacy connect probe (ExpectAnyOfRepeated of "mcu001") against a device
//    that stays silent, on the real clock: about 25 s (`silentMs` shortens it by scaling
//    the clock), and reports the process's CPU time over it (goal: under 60 ms).
#include <algorithm>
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
#include "sim/MainUnit.h"
#include "sim/MainUnitMcu.h"
#include "sim/Seams.h"
#include "sim/Simulator.h"
#include "upgrader/bootloader/ImageInfo.h"
#include "upgrader/bootloader/LegacyMcu.h"
#include "upgrader/bootloader/NumberedProtocol.h"
#include "upgrader/bootloader/ProgramMcu.h"
#include "upgrader/job/DialogOps.h"
#include "upgrader/job/UpgradeState.h"
#include "upgrader/serial/Connect.h"
#include "upgrader/serial/Serial.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace upgrader;
using bench::Hex2;
using bench::Median;
using bench::ProcessCpuSeconds;
using bench::ThreadCpuSeconds;

// The dialog as far as a job needs one: it answers Yes and keeps nothing but the log.
class BenchDialog : public DialogOps {
  public:
    explicit BenchDialog(std::string port) : port_(std::move(port)) {}
    using DialogOps::LogLine;
    void LogLine(const std::string& text, outcome::Severity) override {
        std::lock_guard lock(mutex_);
        log_.push_back(text);
    }
    void MessageBox(const std::string& text, const std::string&) override {
        LogLine("message box: " + text);
    }
    bool AskYesNo(const std::string&, const std::string&) override { return true; }
    void EnableUpgradeButton(bool) override {}
    void StartTimer(int, uint32_t) override {}
    void StopTimer(int) override {}
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override {}
    void SetTotalBlocksText(const std::string&) override {}
    void RefreshTexts() override {}
    std::string SelectedPort() override { return port_; }
    std::vector<std::string> Log() {
        std::lock_guard lock(mutex_);
        return log_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> log_;
    std::string port_;
};

// S2 records of 32 data bytes from 0x20000 up (outside the bootloader's window).
std::vector<std::string> McuBlocks(int count) {
    std::vector<std::string> blocks;
    for (int i = 0; i < count; ++i) {
        const unsigned address = 0x20000u + static_cast<unsigned>(i) * 32u;
        unsigned sum = 36 + (address >> 16) + ((address >> 8) & 0xFF) + (address & 0xFF);
        std::string record = "S224" + Hex2(address >> 16) + Hex2(address >> 8) + Hex2(address);
        for (unsigned k = 0; k < 32; ++k) {
            const unsigned byte = (static_cast<unsigned>(i) * 7 + k * 13) & 0xFF;
            record += Hex2(byte);
            sum += byte;
        }
        blocks.push_back(record + Hex2(~sum));
    }
    return blocks;
}

struct Figures {
    bool ok = false;
    int lines = 0;
    double seconds = 0;
};

// The timing marks, set on the simulator's thread as the device hears the lines.
struct Marks {
    std::mutex mutex;
    bool started = false;
    Clock::time_point start, end;
};

std::function<void(const std::string&)> Marker(const std::shared_ptr<Marks>& marks,
                                               const std::string& last) {
    return [marks, last](const std::string& line) {
        std::lock_guard lock(marks->mutex);
        if (!marks->started && (line.rfind("SD_", 0) == 0 || line.rfind("S2", 0) == 0)) {
            marks->started = true;
            marks->start = Clock::now();
        } else if (marks->started && line == last) {
            marks->end = Clock::now();
        }
    };
}

// One upgrader connected to one simulated main unit with the given MCU bootloader.
struct Bench {
    explicit Bench(std::shared_ptr<sim::McuBootloaderBase> mcu)
        : device(std::move(mcu)),
          simulator(std::make_shared<sim::MainUnit>(sim::MainUnit::Options{}, nullptr, device)),
          dialog(simulator.SlavePath()) {
        state.jobKind = JobKind::UpdateMcu;
        ConnectDevice(upgrader);
    }
    std::shared_ptr<sim::McuBootloaderBase> device;
    sim::Simulator simulator;
    UpgradeState state;
    BenchDialog dialog;
    SerialPort port;
    Upgrader upgrader{state, dialog, port};
};

// What one run of the routine gave.
struct RoutineRun {
    bool ok = false;
    double seconds = 0;    // from the end of the first block to the end of the closing command
    std::size_t sums = 0;  // "SUM" commands the device heard
};

// The routine the job runs, from the image file in a folder of its own; paced: the
// simulator paces the wire both ways, a byte at a time, on the real clock.
RoutineRun RunRoutine(bool legacy, const std::vector<std::string>& blocks, bool paced) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ((paced ? "vexa-mcu-paced-" : "vexa-mcu-bench-") + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const char* name = legacy ? "mcu_old.mot" : "mcu_new.mot";
    {
        std::ofstream file(folder / name, std::ios::binary | std::ios::trunc);
        for (const std::string& block : blocks) file << block << "\r\n";
        file << "S804000000FB\r\n";
    }
    sim::SetProgramPath((folder / "vexa-upgrader").string());
    auto marks = std::make_shared<Marks>();
    sim::McuBootloaderOptions options;
    options.onLine = Marker(marks, legacy ? "SV" : "RES");
    std::shared_ptr<sim::McuBootloaderBase> device;
    if (legacy) {
        device = std::make_shared<sim::LegacyMcuBootloader>(options);
    } else {
        device = std::make_shared<sim::NumberedMcuBootloader>(options);
    }
    Bench bench(device);
    bench.simulator.SetWirePacing(paced);
    if (bench.port.IsOpen()) {
        bench.state.protocolVariant =
            legacy ? ProtocolVariant::LegacyProtocol : ProtocolVariant::NumberedProtocol;
        ImagePathFor(bench.state, name);
        LoadImageInfo(bench.upgrader);
        if (legacy) {
            ProgramMcuImageLegacy(bench.upgrader);
        } else {
            ProgramMcuImage(bench.upgrader);
        }
    }
    RoutineRun run;
    run.ok =
        bench.state.progressPhase.load() == ProgressPhase::Finished && device->HoldsExactly(blocks);
    if (!run.ok) {
        for (const std::string& line : bench.dialog.Log()) {
            std::fprintf(stderr, "  log: %s\n", line.c_str());
        }
    }
    run.sums = device->CountCommands("SUM");
    {
        std::lock_guard lock(marks->mutex);
        run.seconds = std::chrono::duration<double>(marks->end - marks->start).count();
    }
    sim::SetProgramPath("");
    std::filesystem::remove_all(folder);
    return run;
}

Figures Routine(bool legacy, const std::vector<std::string>& blocks) {
    const RoutineRun run = RunRoutine(legacy, blocks, false);
    Figures figures;
    figures.ok = run.ok;
    figures.lines = static_cast<int>(blocks.size());
    figures.seconds = run.seconds;
    return figures;
}

// The bare exchange: the same lines written and their answers read on the same port, to
// the same simulated device, with nothing around them. Legacy answers are read with the
// protocol's 10 ms polls, as the routine reads them.
Figures BareExchange(bool legacy, const std::vector<std::string>& blocks) {
    std::shared_ptr<sim::McuBootloaderBase> device;
    if (legacy) {
        device = std::make_shared<sim::LegacyMcuBootloader>();
    } else {
        device = std::make_shared<sim::NumberedMcuBootloader>();
    }
    Bench bench(device);
    std::vector<std::string> commands;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        commands.push_back(legacy ? blocks[i] + "\r"
                                  : "SD_" + BlockNumberText(static_cast<uint32_t>(i + 1)) +
                                        blocks[i] + "\r");
    }
    const uint32_t timeoutMs = legacy ? kPollTimeoutMs : kReplyTimeoutMs;
    Figures figures;
    figures.lines = static_cast<int>(blocks.size());
    // The identification makes the main unit hand the lines to its MCU bootloader.
    char identified[64];
    figures.ok = bench.port.IsOpen() && bench.port.Write(legacy ? "mcu001\r" : "MCU001\r") &&
                 bench.port.ReadLine(identified, sizeof identified, kReplyTimeoutMs) > 0;
    const auto start = Clock::now();
    for (std::size_t i = 0; i < commands.size() && figures.ok; ++i) {
        figures.ok = bench.port.Write(commands[i]);
        char reply[64];
        int length = -1;
        for (int read = 0; read < 50 && length <= 0 && figures.ok; ++read) {
            length = bench.port.ReadLine(reply, sizeof reply, timeoutMs);
        }
        figures.ok = figures.ok && length > 0;
    }
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures.ok = figures.ok && device->HoldsExactly(blocks);
    return figures;
}

// A block at 023FFE, the line before which the device's sum is checked.
std::string VerifyBlock() {
    const unsigned address = 0x023FFEu;
    const unsigned data[2] = {0x5A, 0xA5};
    unsigned sum = 6 + (address >> 16) + ((address >> 8) & 0xFF) + (address & 0xFF);
    std::string record = "S206" + Hex2(address >> 16) + Hex2(address >> 8) + Hex2(address);
    for (unsigned byte : data) {
        record += Hex2(byte);
        sum += byte;
    }
    return record + Hex2(~sum);
}

struct PacedFigures {
    bool ok = false;
    double seconds = 0;      // from the end of the first block to the end of the closing command
    double wireSeconds = 0;  // what the wire needs for the same span at the least
    std::size_t sums = 0;    // "SUM" commands of the one check
};

// The routine the job runs, the simulator pacing a 9600-baud wire both ways, a byte at a
// time, on the real clock. The wire limit of the span timed: every block and its answer
// (but the first block's own bytes, which come before the span), one "SUM" and its answer,
// and the closing command.
PacedFigures PacedRoutine(bool legacy, std::vector<std::string> blocks) {
    blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(blocks.size() / 2), VerifyBlock());
    const RoutineRun run = RunRoutine(legacy, blocks, true);
    PacedFigures figures;
    figures.ok = run.ok;
    figures.sums = run.sums;
    figures.seconds = run.seconds;
    const char* last = legacy ? "SV" : "RES";
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const std::size_t command =
            legacy
                ? blocks[i].size() + 1
                : 3 + BlockNumberText(static_cast<uint32_t>(i + 1)).size() + blocks[i].size() + 1;
        const std::size_t answer =
            legacy ? 3 : 5 + BlockNumberText(static_cast<uint32_t>(i + 1)).size();
        bytes += (i == 0 ? 0 : command) + answer;
    }
    bytes += 4 + 8 + std::strlen(last) + 1;  // "SUM" and "SUMxxxx", the closing command
    figures.wireSeconds = static_cast<double>(bytes) * 10.0 / 9600.0;
    return figures;
}

void Print(const char* what, const Figures& f) {
    std::printf("%-34s %6d lines  %8.3f s  %9.0f lines/s%s\n", what, f.lines, f.seconds,
                f.lines / f.seconds, f.ok ? "" : "  FAILED");
}

}  // namespace

int main(int argc, char** argv) {
    const int blockCount = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    const int silentMs = argc > 3 ? std::atoi(argv[3]) : 25000;
    const int pacedBlocks = argc > 4 ? std::max(2, std::atoi(argv[4])) : 60;
    if (blockCount < 1 || rounds < 1 || silentMs < 100) {
        std::fprintf(stderr, "usage: upgrader_mcu_bench [blocks >= 1] [rounds >= 1] [silentMs >= 100]\n");
        return 2;
    }
    const std::vector<std::string> blocks = McuBlocks(blockCount);
    bool ok = true;
    for (const bool legacy : {false, true}) {
        bench::PairedRounds rates;  // a: the bare exchange, b: the routine, lines per second
        rates.Run(
            rounds,
            [&] {
                const Figures f = BareExchange(legacy, blocks);
                Print(legacy ? "legacy bare exchange" : "numbered bare exchange", f);
                ok = ok && f.ok;
                return f.lines / f.seconds;
            },
            [&] {
                const Figures f = Routine(legacy, blocks);
                Print(legacy ? "legacy ProgramMcuImageLegacy" : "numbered ProgramMcuImage", f);
                ok = ok && f.ok;
                return f.lines / f.seconds;
            });
        std::printf("%s: medians of %d rounds: bare %.0f lines/s, routine %.0f lines/s; "
                    "median of the rounds' ratios %.3f (goal >= 0.9), ratio of the medians %.3f\n",
                    legacy ? "legacy" : "numbered", rounds, Median(rates.a), Median(rates.b),
                    rates.MedianRatio(), rates.RatioOfMedians());
        std::printf("BENCH upgrader-mcu-%s-vs-exchange %.3f median of %d rounds' ratios; routine "
                    "%.0f lines/s, bare exchange %.0f lines/s\n",
                    legacy ? "legacy" : "numbered", rates.MedianRatio(), rounds, Median(rates.b),
                    Median(rates.a));
    }

    // On the paced wire, real time: a reply takes about as long as a legacy poll.
    for (const bool legacy : {true, false}) {
        const PacedFigures f = PacedRoutine(legacy, McuBlocks(pacedBlocks));
        ok = ok && f.ok;
        std::printf(
            "%s data phase at 9600 baud, %d blocks and one sum check: %.3f s against "
            "%.3f s of wire time, %.1f %% of the wire limit; %zu \"SUM\" for the "
            "check%s\n",
            legacy ? "legacy" : "numbered", pacedBlocks + 1, f.seconds, f.wireSeconds,
            100.0 * f.wireSeconds / f.seconds, f.sums, f.ok ? "" : "  FAILED");
        std::printf(
            "BENCH upgrader-mcu-%s-wire-share-9600 %.3f %d blocks in %.3f s, wire limit "
            "%.3f s; %zu SUM commands per check\n",
            legacy ? "legacy" : "numbered", f.wireSeconds / f.seconds, pacedBlocks + 1, f.seconds,
            f.wireSeconds, f.sums);
    }

    // The clock is scaled so that the probe's 25 s of clock take silentMs of real time.
    const unsigned scale = std::max(1, 25000 / silentMs);
    sim::SetTimeScale(scale);
    sim::McuBootloaderOptions silent;
    silent.silent = true;
    Bench quiet(std::make_shared<sim::LegacyMcuBootloader>(silent));
    if (!quiet.port.IsOpen()) return 1;
    const double cpuStart = ProcessCpuSeconds();
    const double jobStart = ThreadCpuSeconds();
    const auto start = Clock::now();
    const bool answered =
        ExpectAnyOfRepeated(quiet.upgrader, "mcu001\r", {"mcu", "se", "sp"});
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double jobMs = (ThreadCpuSeconds() - jobStart) * 1000;
    const double cpuMs = (ProcessCpuSeconds() - cpuStart) * 1000;
    // The floor: the same number of bare sleeps of one poll each, nothing else. What a
    // wake-up costs depends on the machine (a virtual one charges much more).
    const int polls = kLegacyRepeats * kLegacyReads;
    const double sleepStart = ThreadCpuSeconds();
    for (int i = 0; i < polls; ++i) platform::SleepMs(kPollTimeoutMs);
    const double sleepMs = (ThreadCpuSeconds() - sleepStart) * 1000;
    std::printf("legacy probe of a silent device: %.2f s real (clock x%u): cpu of the waiting "
                "thread %.1f ms (goal < 60 ms), of the whole process with the simulator "
                "%.1f ms; %d bare sleeps of one poll: %.1f ms%s\n",
                seconds, scale, jobMs, cpuMs, polls, sleepMs, answered ? "  ANSWERED?" : "");
    return ok && !answered ? 0 : 1;
}
