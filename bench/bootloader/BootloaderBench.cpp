// How fast a DSP image goes into the device, against what the line allows.
//
//   bootloader_bench [lines] [pacedLines] [rounds] [dialogRounds]
//
// 1. Programs a DSP image of `lines` lines (default 20000) into the simulated bootloader
//    with no wire delays, and sets the per-line cost beside that of a bare ExpectReply
//    loop over the same commands against an instant peer, in the same run; the two take
//    turns in the order A B B A for `rounds` rounds (default 7), and the median of the
//    rounds' ratios is the figure.
// 2. Programs `pacedLines` lines (default 1000) with the simulator pacing the wire at
//    19200 baud both ways, and reports the share of the wire limit achieved: the bytes
//    of every command and acknowledgement at 10 bits per byte, over 19200 bit/s.
//
// 3. Times the whole-image check that a job runs before it touches the device, on the
//    `lines`-line image, against the wire time of programming that image at 38400 baud
//    (a floor of the job's time, so the share given is the most the check can cost).
//
// 4. Built with the dialog (Qt): programs `lines` lines through a real MainDialog on the
//    offscreen platform ("Update DSP" clicked, the job on the dialog's job thread, the UI
//    thread running its event loop) and through RunFlashJob under an operations object
//    that does nothing, on a job thread of its own as in the dialog and the console front
//    end (goal: within 10 %). The two take turns in the same way for `dialogRounds` rounds
//    (default 9); the median of the rounds' ratios is the figure, with the ratio of the two
//    medians beside it.
//    A job on a thread that has just started runs a few per cent slower on these machines
//    than on the program's first thread, whatever its operations: hence the job thread.
//
// The figures of 1, 2 and 4 cover the data phase: from the first data command heard to the
// "SV" that follows the last acknowledgement. CPU time is that of the whole process (job
// thread, UI thread and simulator) and of the job thread alone where the bench runs the job.
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "image/ImageCheck.h"
#include "kestrune/bootloader/FlashJob.h"
#include "kestrune/job/DialogOps.h"
#include "kestrune/job/JobState.h"
#include "kestrune/serial/Ports.h"
#include "kestrune/serial/SerialLink.h"
#include "platform/ShutdownRequest.h"
#include "runs/JobThread.h"
#include "sim/Bootloaders.h"
#include "sim/Inverter.h"
#include "sim/Seams.h"
#include "sim/Simulator.h"

#ifdef BENCH_WITH_DIALOG
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QListWidget>
#include <QTimer>

#include "kestrune/app/KestruneDlg.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;
using bench::Hex2;
using bench::Median;
using bench::ProcessCpuSeconds;
using bench::ThreadCpuSeconds;

// The dialog as far as a job needs one; it keeps the log for the end of the run.
class BenchDialog : public kestrune::DialogOps {
  public:
    explicit BenchDialog(std::string port, int baudIndex)
        : port_(std::move(port)), baudIndex_(baudIndex) {}
    using DialogOps::LogLine;
    void LogLine(const std::string& text, outcome::Severity) override {
        std::lock_guard lock(mutex_);
        log_.push_back(text);
    }
    void EnableJobButtons(bool) override {}
    void StartTimer(int, uint32_t) override {}
    void StopTimer(int) override {}
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override {}
    void MessageBox(const std::string& text) override { LogLine("message box: " + text); }
    void SetTotalBlocksText(const std::string&) override {}
    std::string PortName() override { return port_; }
    int BaudIndex() override { return baudIndex_; }
    bool NegotiateBaud() override { return true; }
    std::vector<std::string> Log() {
        std::lock_guard lock(mutex_);
        return log_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> log_;
    std::string port_;
    int baudIndex_;
};

// A DSP image: 16-byte data records, the end record last.
std::vector<std::string> DspImage(int lines) {
    std::vector<std::string> image;
    for (int i = 1; i < lines; ++i) {
        const unsigned address = static_cast<unsigned>(i * 16) & 0xFFF0u;
        unsigned sum = 16 + (address >> 8) + (address & 0xFF);
        std::string record = ":10" + Hex2(address >> 8) + Hex2(address) + "00";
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

std::string DataCommand(int number, const std::string& line) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "SD_%04d", number);
    return prefix + line + "\r";
}

std::string Ack(int number) {
    char text[16];
    std::snprintf(text, sizeof text, "ST4_%04d", number);
    return text;
}

struct PhaseFigures {
    bool ok = false;
    int lines = 0;
    double seconds = 0;
    double processCpu = 0;
    double jobCpu = 0;
};

// Who runs the job: RunFlashJob under BenchDialog on this thread or on a job thread, or the
// real dialog on its job thread.
enum class Runner { NullOps, NullOpsJobThread, Dialog };

// Programs image; the clock runs from the first data command heard to the "SV" that
// follows the last acknowledgement.
PhaseFigures ProgramImage(const std::vector<std::string>& image, bool paced,
                          Runner runner = Runner::NullOps) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kboot-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    {
        std::ofstream file(folder / "dsp.hex", std::ios::binary | std::ios::trunc);
        for (const std::string& line : image) file << line << "\r\n";
    }
    sim::SetProgramPath((folder / "kestrune").string());

    struct Marks {
        std::mutex mutex;
        clockid_t jobClock{};  // the thread whose CPU time is reported beside the process's
        bool started = false;
        Clock::time_point start, end;
        double cpuStart = 0, cpuEnd = 0, jobStart = 0, jobEnd = 0;
    };
    auto marks = std::make_shared<Marks>();
    // This thread's clock, until a job thread of the bench's own takes its place.
    pthread_getcpuclockid(pthread_self(), &marks->jobClock);
    sim::BootloaderOptions options;
    options.onLine = [marks](const std::string& line) {
        std::lock_guard lock(marks->mutex);
        if (!marks->started && line.rfind("SD_", 0) == 0) {
            marks->started = true;
            marks->start = Clock::now();
            marks->cpuStart = ProcessCpuSeconds();
            marks->jobStart = ThreadCpuSeconds(marks->jobClock);
        } else if (marks->started && line == "SV") {
            marks->end = Clock::now();
            marks->cpuEnd = ProcessCpuSeconds();
            marks->jobEnd = ThreadCpuSeconds(marks->jobClock);
        }
    };
    auto bootloader = std::make_shared<sim::DspBootloader>(options);
    sim::Simulator simulator(std::make_shared<sim::Inverter>(sim::Inverter::Options{}, bootloader));
    simulator.SetWirePacing(paced);

    const int baudIndex = paced ? 2 : 3;  // "19200", or "38400"
    PhaseFigures figures;
    figures.lines = static_cast<int>(image.size());
    std::vector<std::string> log;
    bool finished = false;
    if (runner != Runner::Dialog) {
        auto run = [&] {
            kestrune::JobState job;
            BenchDialog dialog(simulator.SlavePath(), baudIndex);
            kestrune::SerialLink link;
            kestrune::Flasher flasher{job, dialog, link};
            job.mainDialog = &dialog;
            job.jobKind = kestrune::JobKind::UpdateDsp;
            kestrune::RunFlashJob(flasher);
            finished = job.progressPhase.load() == kestrune::ProgressPhase::Finished;
            log = dialog.Log();
        };
        if (runner == Runner::NullOps) {
            run();
        } else {
            // On a job thread as the programs run their jobs.
            runs::JobThread jobThread;
            jobThread.Start([&] {
                {
                    std::lock_guard lock(marks->mutex);
                    pthread_getcpuclockid(pthread_self(), &marks->jobClock);
                }
                run();
            });
            jobThread.Join();
        }
    } else {
#ifdef BENCH_WITH_DIALOG
        {
            const std::string map = "COM1=" + simulator.SlavePath();
            setenv("SERIAL_COM_MAP", map.c_str(), 1);
            kestrune::MainDialog dialog;
            dialog.SetMessageBoxHandler([&log](const kestrune::MessageBoxRequest& request) {
                log.push_back("message box: " + request.text);
                return true;
            });
            dialog.show();
            dialog.BaudList()->setCurrentIndex(baudIndex);
            dialog.OnCommand(1);  // "Update DSP"
            // The UI thread sleeps in its event loop as in the program, not in a polling loop.
            QEventLoop loop;
            QTimer jobEnd;
            QObject::connect(&jobEnd, &QTimer::timeout, [&] {
                if (!dialog.JobRunning()) loop.quit();
            });
            jobEnd.start(20);
            loop.exec();
            QCoreApplication::processEvents();
            for (int i = dialog.LogList()->count() - 1; i >= 0; --i) {
                log.push_back(dialog.LogList()->item(i)->text().toStdString());
            }
            finished = std::any_of(log.begin(), log.end(), [](const std::string& line) {
                return line.rfind("Reflash  case time:", 0) == 0;
            });
            unsetenv("SERIAL_COM_MAP");
        }
        // The dialog's end asks every wait of the process to end; the next run starts anew.
        platform::ResetShutdown();
#endif
    }
    figures.ok = finished && bootloader->StoredLines().size() == image.size();
    if (!figures.ok) {
        for (const std::string& line : log) std::fprintf(stderr, "  log: %s\n", line.c_str());
    }
    std::lock_guard lock(marks->mutex);
    figures.seconds = std::chrono::duration<double>(marks->end - marks->start).count();
    figures.processCpu = marks->cpuEnd - marks->cpuStart;
    figures.jobCpu = marks->jobEnd - marks->jobStart;
    sim::SetProgramPath("");
    std::filesystem::remove_all(folder);
    return figures;
}

// The bare exchange: ExpectReply with the same commands to the same simulated bootloader,
// the port open at 2400 (no pacing). The device's own work per line is thus in both
// figures, and what differs is the job's per-line cost.
PhaseFigures RawExchanges(const std::vector<std::string>& image) {
    sim::Simulator simulator(std::make_shared<sim::Inverter>(
        sim::Inverter::Options{}, std::make_shared<sim::DspBootloader>()));
    kestrune::JobState job;
    BenchDialog dialog(simulator.SlavePath(), -1);
    kestrune::SerialLink link;
    kestrune::Flasher flasher{job, dialog, link};
    job.replyTimeoutMs = 2000;
    kestrune::OpenPort(flasher, false);

    std::vector<std::string> commands;
    std::vector<std::string> acks;
    for (std::size_t i = 0; i < image.size(); ++i) {
        commands.push_back(DataCommand(static_cast<int>(i + 1), image[i]));
        acks.push_back(Ack(static_cast<int>(i + 1)));
    }
    clockid_t jobClock{};
    pthread_getcpuclockid(pthread_self(), &jobClock);
    PhaseFigures figures;
    figures.lines = static_cast<int>(image.size());
    figures.ok = link.serialPort.IsOpen();
    const auto start = Clock::now();
    const double cpuStart = ProcessCpuSeconds();
    const double jobStart = ThreadCpuSeconds(jobClock);
    for (std::size_t i = 0; i < commands.size() && figures.ok; ++i) {
        figures.ok = link.ExpectReply(commands[i].c_str(), acks[i].c_str(), job.replyTimeoutMs);
    }
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures.processCpu = ProcessCpuSeconds() - cpuStart;
    figures.jobCpu = ThreadCpuSeconds(jobClock) - jobStart;
    kestrune::ClosePort(flasher);
    return figures;
}

// thread: what the bench's own thread did meanwhile (the job, or the dialog's UI thread).
void Print(const char* what, const PhaseFigures& f, const char* thread = "job thread") {
    std::printf(
        "%-28s %6d lines  %8.3f s  %9.0f lines/s  %7.1f us/line  cpu %6.1f us/line "
        "(%s %5.1f us/line)%s\n",
        what, f.lines, f.seconds, f.lines / f.seconds, f.seconds / f.lines * 1e6,
        f.processCpu / f.lines * 1e6, thread, f.jobCpu / f.lines * 1e6, f.ok ? "" : "  FAILED");
}

// Seconds a DSP image takes on a wire of the given rate: every data command and its
// acknowledgement with its carriage return, 10 bits a byte.
double WireSeconds(const std::vector<std::string>& image, double baud) {
    double bits = 0;
    for (std::size_t i = 0; i < image.size(); ++i) {
        const int number = static_cast<int>(i + 1);
        bits += 10.0 *
                static_cast<double>(DataCommand(number, image[i]).size() + Ack(number).size() + 1);
    }
    return bits / baud;
}

// The whole-image check on image, median of a few runs; false when it found damage.
bool MeasureImageCheck(const std::vector<std::string>& image) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kcheck-bench-" + std::to_string(getpid()));
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        for (const std::string& line : image) file << line << "\r\n";
    }
    std::vector<double> seconds;
    bool sound = true;
    for (int run = 0; run < 9; ++run) {
        const auto start = Clock::now();
        sound = sound && !image::CheckImageFile(path.string(), image::RecordFormat::IntelHex);
        seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::filesystem::remove(path);
    const double check = Median(seconds);
    const double wire = WireSeconds(image, 38400.0);
    std::printf(
        "image check of %zu lines: %.2f ms (median of 9); job at 38400 baud >= %.1f s on the "
        "wire; check %.4f %% of it (goal < 2 %%)%s\n",
        image.size(), check * 1e3, wire, 100.0 * check / wire, sound ? "" : "  FAILED");
    return sound;
}
}  // namespace

int main(int argc, char** argv) {
#ifdef BENCH_WITH_DIALOG
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("KESTRUNE_NO_SOUND", "1", 1);
    QApplication application(argc, argv);
#endif
    const int lines = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int pacedLines = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 7;
    const int dialogRounds = argc > 4 ? std::atoi(argv[4]) : 9;
    if (lines < 2 || pacedLines < 2 || rounds < 1 || dialogRounds < 1) {
        std::fprintf(stderr,
                     "usage: bootloader_bench [lines >= 2] [pacedLines >= 2] [rounds] "
                     "[dialogRounds]\n");
        return 2;
    }

    // The machine may be shared: the two measurements take turns (bench::PairedRounds).
    const std::vector<std::string> image = DspImage(lines);
    bool ok = true;
    bench::PairedRounds exchange;  // a: the bare exchange, b: the job, seconds per line
    exchange.Run(
        rounds,
        [&] {
            const PhaseFigures raw = RawExchanges(image);
            Print("raw ExpectReply loop", raw);
            ok = ok && raw.ok;
            return raw.seconds / raw.lines;
        },
        [&] {
            const PhaseFigures flash = ProgramImage(image, false);
            Print("DSP data phase, instant", flash);
            ok = ok && flash.ok;
            return flash.seconds / flash.lines;
        });
    const double rawMedian = Median(exchange.a);
    const double flashMedian = Median(exchange.b);
    std::printf(
        "medians of %d rounds: raw exchange %.1f us, DSP line %.1f us (%.0f lines/s); "
        "per-line cost / raw exchange: median of the rounds' ratios %.3f (goal <= 1.20), "
        "ratio of the medians %.3f\n",
        rounds, rawMedian * 1e6, flashMedian * 1e6, 1.0 / flashMedian, exchange.MedianRatio(),
        exchange.RatioOfMedians());
    std::printf(
        "BENCH job-vs-exchange %.2f median of %d rounds' ratios; DSP job %.0f lines/s, bare "
        "exchange %.0f/s\n",
        1.0 / exchange.MedianRatio(), rounds, 1.0 / flashMedian, 1.0 / rawMedian);

    const std::vector<std::string> pacedImage = DspImage(pacedLines);
    const PhaseFigures paced = ProgramImage(pacedImage, true);
    Print("DSP data phase, 19200 baud", paced);
    const double wireSeconds = WireSeconds(pacedImage, 19200.0);
    std::printf("wire limit %.3f s for %d lines; achieved share %.1f %% (goal >= 95 %%)\n",
                wireSeconds, paced.lines, 100.0 * wireSeconds / paced.seconds);
    std::printf("BENCH wire-share-19200 %.3f %d lines in %.3f s, wire limit %.3f s\n",
                wireSeconds / paced.seconds, paced.lines, paced.seconds, wireSeconds);
    ok = ok && paced.ok;
    ok = MeasureImageCheck(image) && ok;

#ifdef BENCH_WITH_DIALOG
    bench::PairedRounds shown;  // a: operations that do nothing, b: the dialog
    shown.Run(
        dialogRounds,
        [&] {
            const PhaseFigures f = ProgramImage(image, false, Runner::NullOpsJobThread);
            Print("DSP job, operations do nothing", f);
            ok = ok && f.ok;
            return f.seconds / f.lines;
        },
        [&] {
            const PhaseFigures f = ProgramImage(image, false, Runner::Dialog);
            Print("DSP job, real MainDialog", f, "UI thread");
            ok = ok && f.ok;
            return f.seconds / f.lines;
        });
    const double nullMedian = Median(shown.a);
    const double dialogMedian = Median(shown.b);
    std::printf(
        "medians of %d rounds: no-op operations %.1f us/line, MainDialog %.1f us/line; "
        "median of the rounds' ratios dialog / no-op %.3f (goal <= 1.10), ratio of the "
        "medians %.3f, rounds' ratios from %.3f to %.3f\n",
        dialogRounds, nullMedian * 1e6, dialogMedian * 1e6, shown.MedianRatio(),
        shown.RatioOfMedians(), shown.LowestRatio(), shown.HighestRatio());
    std::printf(
        "BENCH dialog-vs-noop %.3f median of %d rounds' ratios; MainDialog %.1f us/line, "
        "operations that do nothing %.1f us/line, both on a job thread\n",
        shown.MedianRatio(), dialogRounds, dialogMedian * 1e6, nullMedian * 1e6);
#endif
    return ok ? 0 : 1;
}
