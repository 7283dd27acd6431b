// inverter-sim: a simulated inverter on a pseudo-terminal, for trying the flasher
// without hardware. The first line of standard output is the device path to open.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "sim/Bootloaders.h"
#include "sim/ImageReport.h"
#include "sim/Inverter.h"
#include "sim/MainUnit.h"
#include "sim/MainUnitMcu.h"
#include "sim/Simulator.h"

#ifndef KESTRUNE_VERSION
// Used when the build defines no version; --version prints it.
#define KESTRUNE_VERSION "0"
#endif

namespace {

// What a glitching line puts before a reply: a NUL among them.
const std::string kLineNoise("\x00\xFE\x7F", 3);
// Past the upgrader's 8 s reply time-out (and kestrune's 1 + 2 s).
constexpr uint32_t kLateReplyMs = 9000;
// Gap for --sum-split only; --sum-trickle brings its own gap from the command line.
constexpr uint32_t kSumSplitGapMs = 40;

// The command line after parsing. Options for both devices are kept side by side whatever --device
// says, because it may come after them; main then hands over those of the chosen device, and the
// others have no effect.
struct Arguments {
    std::string device = "inverter";
    sim::MainUnit::Options mainUnit;
    std::string imagePath;  // report at the end whether the device holds it
    std::string mcu;        // main unit: "numbered" or "legacy" MCU bootloader, or none
    // Holds what ParseArguments stores for the MCU alone (reject, split, split-every) and a copy
    // of the line style. The remaining fields are filled in by MakeMcuBootloader from
    // bootloaderOptions, so a value put here for one of those would be overwritten.
    sim::McuBootloaderOptions mcuOptions;
    sim::Inverter::Options inverter;
    // Looked at for the inverter only; a main unit gets its DSP bootloader in main whatever stands
    // here.
    std::string bootloader = "dsp";
    // Shared by the DSP, MCU and module bootloaders of the inverter and by both bootloaders of the
    // main unit, where its line numbers also serve as block numbers.
    sim::BootloaderOptions bootloaderOptions;
    bool wirePacing = false;
    bool speakUnheld = false;
    bool watchStdin = true;
};

// The stream is a parameter because the same text answers --help on standard output, with status
// 0, and follows an unknown argument on standard error, with status 2. Standard output otherwise
// carries the device path on its first line, so complaints must stay off it.
void PrintUsage(std::FILE* to) {
    std::fputs(
        "usage: inverter-sim [--baud N] [--silent] [--no-follow] [--bootloader KIND]\n"
        "                    [--erase-ms N] [--wire] [--image FILE] [--ignore-stdin]\n"
        "                    [--resume-at N] [--strict]\n"
        "       inverter-sim --device main-unit [--no-banner] [--no-ack] [--erase-ms N]\n"
        "                    [--drop-ack N] [--wrong-sum] [--no-sum] [--hangup-after N]\n"
        "                    [--silent-after N] [--image FILE] [--wire] [--ignore-stdin]\n"
        "                    [--mcu numbered|legacy] [--reject N] [--split N]\n"
        "                    [--split-every]\n"
        "                    [--resume-at N] [--strict] [--unheld]\n"
        "  line faults (either device): [--noise] [--late-reply N] [--sum-split N]\n"
        "                    [--sum-trickle MS] [--hangup-at CMD] [--sum-noise lf|byte]\n"
        "                    [--kept-lines N]\n"
        "  line form (either device): [--crlf] [--noise-inside]\n"
        "       inverter-sim --help | --version\n"
        "The inverter answers the baud switch at 2400 and \"QPIGS\" with its status line,\n"
        "hands the bootloader's commands to its bootloader, and is Modbus RTU slave 1 on\n"
        "the same line: standby (registers 26, 208), the command word (48, echoed in 59)\n"
        "and the clock (275 to 281), for kestrune-cli status, standby and set-clock. Once\n"
        "a run is closed (\"SV\" or \"RES\" answered) it is back at its rate at start.\n"
        "  --baud N        line rate at start (default 2400)\n"
        "  --bootloader K  dsp (default), mcu (talks at 9600 after \"^S008BAUD192\"),\n"
        "                  module or none\n"
        "  --erase-ms N    the flash erase takes N ms\n"
        "  --wire          pace the bytes as a real line of the current rate would\n"
        "  --silent        hear the baud switch but do not acknowledge it\n"
        "  --no-follow     stay at the old rate after a baud switch\n"
        "  --ignore-stdin  keep running at end of standard input (stop with a signal)\n"
        "  --device D      inverter (default: kestrune's inverter) or main-unit\n"
        "                  (vexa-upgrader's main unit: \"YSJ\" banner at 9600, numbered\n"
        "                  DSP bootloader)\n"
        "  --no-banner     main unit running at 2400: moves to 9600 on \"BDR96\"\n"
        "  --no-ack        main unit: hear \"BDR96\" but do not answer it\n"
        "  --drop-ack N    never acknowledge line N\n"
        "  --wrong-sum     answer \"SUM\" with one more than the sum held\n"
        "  --no-sum        answer \"SUM\" without a sum line\n"
        "  --hangup-after N  the line vanishes after line N is acknowledged\n"
        "  --silent-after N  answer nothing after line N is acknowledged\n"
        "  --image FILE    at the end, say on standard error whether the device holds\n"
        "                  FILE (exit status 3 when it does not; a module: the S2\n"
        "                  records of FILE that the module job sends, as blocks 1, 2,\n"
        "                  ...; with --mcu, once the MCU was programmed: the MCU blocks\n"
        "                  of FILE)\n"
        "  --mcu P         main unit: an MCU bootloader behind it too, numbered\n"
        "                  (\"MCU001\", for mcu_new.mot) or legacy (\"mcu001\", for\n"
        "                  mcu_old.mot); the line options above then apply to its\n"
        "                  blocks as well\n"
        "  --reject N      legacy MCU: reject block N\n"
        "  --split N       MCU: answers in pieces of N bytes, 25 ms apart\n"
        "  --resume-at N   claim a resume point: the identification answers \"ST4_\" + N\n"
        "                  (hexadecimal for kestrune's MCU) whatever the device holds\n"
        "  --strict        a loader that checks its records: a data line that is not one\n"
        "                  whole, valid record (empty, blanks after it, a 0x1A, a wrong\n"
        "                  checksum) is refused, not acknowledged (legacy MCU: \"Sr\")\n"
        "  --split-every   legacy MCU: --split applies to every answer (connect steps,\n"
        "                  \"SUM\", \"SV\"), not only to the answers to records\n"
        "  --noise         line noise (the bytes 00 FE 7F) before the main unit's\n"
        "                  announcement and \"(ACK\", and before every reply of the\n"
        "                  bootloaders\n"
        "  --late-reply N  the first acknowledgement of line (MCU: block) N comes 9 s\n"
        "                  late, past the upgrader's 8 s time-out (a second sending is\n"
        "                  answered)\n"
        "  --sum-split N   \"SUM\" answered in pieces of N bytes, 40 ms apart\n"
        "  --sum-trickle MS  \"SUM\" answered a byte at a time, MS ms apart\n"
        "  --unheld        main unit: announce also to a program that opens the line\n"
        "                  without an exclusive hold (a Windows program under Wine)\n"
        "  --hangup-at CMD the line vanishes, unanswered, at the first command that\n"
        "                  begins with CMD (\"SV\", \"CHKS\", \"RES\", a data line's\n"
        "                  \"SD_0016\")\n"
        "  --sum-noise N   before every reply to \"SUM\" only: a line feed (lf) or a\n"
        "                  stray printable byte (byte)\n"
        "  --kept-lines N  the device kept lines (MCU: blocks) 1 to N of another image:\n"
        "                  it resumes after them, and its sum covers them\n"
        "  --crlf          every line of the device ends in CR LF (the main unit's\n"
        "                  announcement and \"(ACK\" too)\n"
        "  --noise-inside  line noise (00 FE 7F) after the first byte of every line the\n"
        "                  device sends\n"
        "  with --wire every reply reaches the program a byte at a time at the line's\n"
        "  pace\n"
        "  -h, --help      this text\n"
        "  --version       the version of the tools this simulator belongs to\n"
        "Prints the device path on the first line, then runs until SIGINT, SIGTERM or the\n"
        "end of standard input.\n",
        to);
}

// Goes through the arguments once, left to right, so a repeated option overwrites its earlier
// value. An option that needs a value is matched only when another argument follows; as the last
// word it falls through to the final else and is reported as unknown. The next word is taken as
// the value even if it begins with dashes. On false the message has already been printed and args
// may be partly filled, so the caller should just stop.
bool ParseArguments(int argc, char** argv, Arguments& args) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--baud" && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long baud = std::strtoul(argv[++i], &end, 10);
            // The two end tests refuse text without digits ("fast") and digits with something
            // behind them ("2400x"). The numeric options below use the same pair.
            if (end == argv[i] || *end != '\0' ||
                (baud != 1200 && baud != 2400 && baud != 4800 && baud != 9600 && baud != 19200 &&
                 baud != 38400)) {
                std::fprintf(stderr, "inverter-sim: unsupported baud rate \"%s\"\n", argv[i]);
                return false;
            }
            args.inverter.baud = static_cast<uint32_t>(baud);
        } else if (arg == "--bootloader" && i + 1 < argc) {
            args.bootloader = argv[++i];
            if (args.bootloader != "dsp" && args.bootloader != "mcu" &&
                args.bootloader != "module" && args.bootloader != "none") {
                std::fprintf(stderr, "inverter-sim: unknown bootloader \"%s\"\n", argv[i]);
                return false;
            }
            // The rate the inverter moves to belongs to its own options, not to the bootloader's,
            // so choosing this bootloader has to set both.
            if (args.bootloader == "mcu") {
                args.inverter.rateAfterBaud192 = 9600;
            }
        } else if (arg == "--erase-ms" && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long ms = std::strtoul(argv[++i], &end, 10);
            // strtoul accepts a minus sign and wraps the result, so "-5" turns into a huge number;
            // the upper bound refuses it along with values that overflow. 0 is a valid erase time.
            if (end == argv[i] || *end != '\0' || ms > 60000) {
                std::fprintf(stderr, "inverter-sim: erase time \"%s\" is not 0 to 60000 ms\n",
                             argv[i]);
                return false;
            }
            args.bootloaderOptions.eraseMs = static_cast<uint32_t>(ms);
        } else if (arg == "--device" && i + 1 < argc) {
            args.device = argv[++i];
            if (args.device != "inverter" && args.device != "main-unit") {
                std::fprintf(stderr, "inverter-sim: unknown device \"%s\"\n", argv[i]);
                return false;
            }
        } else if (arg == "--no-banner") {
            args.mainUnit.banner = false;
        } else if (arg == "--no-ack") {
            args.mainUnit.answerBaudRequest = false;
        } else if ((arg == "--drop-ack" || arg == "--hangup-after" || arg == "--silent-after" ||
                    arg == "--resume-at") &&
                   i + 1 < argc) {
            char* end = nullptr;
            const long line = std::strtol(argv[++i], &end, 10);
            // strtol clamps a value that overflows to the largest long, which this bound refuses
            // too. The bound also keeps the cast to int below from losing anything.
            if (end == argv[i] || *end != '\0' || line < 1 || line > 1000000) {
                std::fprintf(stderr, "inverter-sim: line number \"%s\" is not 1 to 1000000\n",
                             argv[i]);
                return false;
            }
            // One parse serves four options, and the reference picks the field it fills. The last
            // arm needs no test of its own, as the condition above lets in only --resume-at
            // besides the three named. An option added to that condition needs an arm here, or its
            // number lands in claimedResumeLine.
            int& field = arg == "--drop-ack"       ? args.bootloaderOptions.dropAckLine
                         : arg == "--hangup-after" ? args.bootloaderOptions.hangupAfterLine
                         : arg == "--silent-after" ? args.bootloaderOptions.silentAfterLine
                                                   : args.bootloaderOptions.claimedResumeLine;
            field = static_cast<int>(line);
        } else if (arg == "--mcu" && i + 1 < argc) {
            args.mcu = argv[++i];
            if (args.mcu != "numbered" && args.mcu != "legacy") {
                std::fprintf(stderr, "inverter-sim: unknown MCU protocol \"%s\"\n", argv[i]);
                return false;
            }
        } else if ((arg == "--reject" || arg == "--split") && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || value < 1 || value > 1000000) {
                std::fprintf(stderr, "inverter-sim: \"%s\" is not 1 to 1000000\n", argv[i]);
                return false;
            }
            if (arg == "--reject") {
                args.mcuOptions.rejectBlock = static_cast<int>(value);
            } else {
                // Size and gap are set together: "--split 4" asks for pieces of 4 bytes, 25 ms
                // apart.
                args.mcuOptions.splitBytes = static_cast<std::size_t>(value);
                args.mcuOptions.splitGapMs = 25;
            }
        } else if (arg == "--strict") {
            args.bootloaderOptions.strictRecords = true;
        } else if ((arg == "--late-reply" || arg == "--sum-split" || arg == "--sum-trickle") &&
                   i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || value < 1 || value > 1000000) {
                std::fprintf(stderr, "inverter-sim: \"%s\" is not 1 to 1000000\n", argv[i]);
                return false;
            }
            sim::BootloaderOptions& boot = args.bootloaderOptions;
            // The line number and the delay are set as a pair, here and for the sum pieces below.
            // --sum-split and --sum-trickle write the same two fields, so the later of them wins:
            // "--sum-split 3" gives 3 bytes every 40 ms, "--sum-trickle 200" gives 1 byte every
            // 200 ms.
            if (arg == "--late-reply") {
                boot.lateReplyLine = static_cast<int>(value);
                boot.lateReplyMs = kLateReplyMs;
            } else if (arg == "--sum-split") {
                boot.sumSplitBytes = static_cast<std::size_t>(value);
                boot.sumSplitGapMs = kSumSplitGapMs;
            } else {
                boot.sumSplitBytes = 1;
                boot.sumSplitGapMs = static_cast<uint32_t>(value);
            }
        } else if (arg == "--hangup-at" && i + 1 < argc) {
            args.bootloaderOptions.hangupAt = argv[++i];
            if (args.bootloaderOptions.hangupAt.empty()) {
                std::fprintf(stderr, "inverter-sim: --hangup-at needs a command\n");
                return false;
            }
        } else if (arg == "--sum-noise" && i + 1 < argc) {
            const std::string kind = argv[++i];
            if (kind != "lf" && kind != "byte") {
                std::fprintf(stderr, "inverter-sim: --sum-noise is lf or byte, not \"%s\"\n",
                             kind.c_str());
                return false;
            }
            // The kind has been checked above, so whatever is not "lf" is "byte" here.
            args.bootloaderOptions.sumNoise = kind == "lf" ? "\n" : "#";
        } else if (arg == "--kept-lines" && i + 1 < argc) {
            char* end = nullptr;
            const long lines = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || lines < 1 || lines > 1000000) {
                std::fprintf(stderr, "inverter-sim: \"%s\" is not 1 to 1000000\n", argv[i]);
                return false;
            }
            args.bootloaderOptions.keptLines = static_cast<int>(lines);
        } else if (arg == "--noise") {
            // The main unit's own lines and the bootloaders' replies take their noise from
            // separate options, so both are set. An MCU bootloader gets it from bootloaderOptions
            // through MakeMcuBootloader.
            args.mainUnit.noise = kLineNoise;
            args.bootloaderOptions.noise = kLineNoise;
        } else if (arg == "--crlf" || arg == "--noise-inside") {
            // The style in bootloaderOptions gathers both flags, and the whole of it is then
            // copied to the other two places. With "--crlf --noise-inside", in either order, the
            // second pass finds the first flag still set and all three copies end up with both.
            // MakeMcuBootloader does not carry the style over, so the copy into mcuOptions must
            // happen here.
            sim::LineStyle& style = args.bootloaderOptions.style;
            if (arg == "--crlf") style.crlf = true;
            if (arg == "--noise-inside") style.noiseInside = kLineNoise;
            args.mainUnit.style = style;
            args.mcuOptions.style = style;
        } else if (arg == "--split-every") {
            args.mcuOptions.splitEveryReply = true;
        } else if (arg == "--wrong-sum") {
            args.bootloaderOptions.wrongSum = true;
        } else if (arg == "--no-sum") {
            args.bootloaderOptions.knowsSum = false;
        } else if (arg == "--image" && i + 1 < argc) {
            args.imagePath = argv[++i];
        } else if (arg == "--unheld") {
            args.speakUnheld = true;
        } else if (arg == "--wire") {
            args.wirePacing = true;
        } else if (arg == "--silent") {
            args.inverter.ackBaudSwitch = false;
        } else if (arg == "--no-follow") {
            args.inverter.followBaudSwitch = false;
        } else if (arg == "--ignore-stdin") {
            args.watchStdin = false;
        } else if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            // Leaves at once: arguments after --help or --version are never looked at, while a
            // wrong one before them has already ended the parse.
            std::exit(0);
        } else if (arg == "--version") {
            std::printf("inverter-sim %s\n", KESTRUNE_VERSION);
            std::exit(0);
        } else {
            // Also reached by an option whose value is missing, such as a final "--baud".
            std::fprintf(stderr, "inverter-sim: unknown argument \"%s\"\n", arg.c_str());
            PrintUsage(stderr);
            return false;
        }
    }
    return true;
}

// ---- Bootloader attachment point -------------------------------------------------
// The inverter hands every line it does not handle itself to this bootloader. Return
// the demo bootloader here (or choose one by a command-line option); nullptr leaves the
// inverter without one, so those lines go unanswered.
std::shared_ptr<sim::Bootloader> MakeBootloader(const Arguments& args) {
    // Called for the inverter only. ParseArguments has limited the name to four, so the nullptr at
    // the end stands for "none"; a new kind has to be added there and here, or it would silently
    // run without a bootloader.
    if (args.bootloader == "dsp") {
        return std::make_shared<sim::DspBootloader>(args.bootloaderOptions);
    }
    if (args.bootloader == "mcu") {
        return std::make_shared<sim::McuBootloader>(args.bootloaderOptions);
    }
    if (args.bootloader == "module") {
        return std::make_shared<sim::ModuleBootloader>(args.bootloaderOptions);
    }
    return nullptr;
}
// -----------------------------------------------------------------------------------

// The main unit's MCU bootloader, with the line options of the command line.
std::shared_ptr<sim::McuBootloaderBase> MakeMcuBootloader(const Arguments& args) {
    // Without --mcu the main unit is built with a null MCU pointer, and main tests for that before
    // it asks for a verdict.
    if (args.mcu.empty()) return nullptr;
    sim::McuBootloaderOptions options = args.mcuOptions;
    options.eraseMs = args.bootloaderOptions.eraseMs;
    options.dropAckBlock = args.bootloaderOptions.dropAckLine;
    options.wrongSum = args.bootloaderOptions.wrongSum;
    options.knowsSum = args.bootloaderOptions.knowsSum;
    options.hangupAfterBlock = args.bootloaderOptions.hangupAfterLine;
    options.silentAfterBlock = args.bootloaderOptions.silentAfterLine;
    options.claimedResumeBlock = args.bootloaderOptions.claimedResumeLine;
    options.strictRecords = args.bootloaderOptions.strictRecords;
    options.noise = args.bootloaderOptions.noise;
    options.lateReplyBlock = args.bootloaderOptions.lateReplyLine;
    options.lateReplyMs = args.bootloaderOptions.lateReplyMs;
    options.sumSplitBytes = args.bootloaderOptions.sumSplitBytes;
    options.sumSplitGapMs = args.bootloaderOptions.sumSplitGapMs;
    options.sumNoise = args.bootloaderOptions.sumNoise;
    options.hangupAt = args.bootloaderOptions.hangupAt;
    options.keptBlocks = args.bootloaderOptions.keptLines;
    if (args.mcu == "legacy") return std::make_shared<sim::LegacyMcuBootloader>(options);
    return std::make_shared<sim::NumberedMcuBootloader>(options);
}

}  // namespace

// Builds the device, plays it on a pseudo-terminal until a stop signal or the end of standard
// input, then compares what the device holds with the image, if one was given. The exit status is
// part of the interface: 0 for a normal end or a matching image, 1 when the signals or the
// terminal cannot be set up, 2 for bad arguments, 3 when the image does not match.
int main(int argc, char** argv) {
    Arguments args;
    if (!ParseArguments(argc, argv, args)) {
        return 2;
    }
    // The stop signals are taken as readable data, not in a handler: blocked here, before
    // any thread starts, so that every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A signalfd reports a signal only if it is blocked. Left unblocked, SIGINT would end the
    // process by its default action, before the image verdict and its exit status. A failure of
    // either call comes out as -1, so one test covers both.
    const int signalFd = sigprocmask(SIG_BLOCK, &stopSignals, nullptr) == 0
                             ? signalfd(-1, &stopSignals, SFD_CLOEXEC)
                             : -1;
    if (signalFd < 0) {
        std::perror("inverter-sim: signalfd");
        return 1;
    }
    // If whoever reads our output has gone, a write then fails with an error instead of killing
    // the process, and the exit status still tells the verdict.
    signal(SIGPIPE, SIG_IGN);

    std::shared_ptr<sim::Device> device;
    // main keeps its own pointers to the bootloaders beside the ones it hands to the device,
    // because the verdict at the end asks them directly what they hold.
    std::shared_ptr<sim::Bootloader> mainDsp;
    std::shared_ptr<sim::McuBootloaderBase> mcu;
    if (args.device == "main-unit") {
        mainDsp = std::make_shared<sim::MainDspBootloader>(args.bootloaderOptions);
        mcu = MakeMcuBootloader(args);
        device = std::make_shared<sim::MainUnit>(args.mainUnit, mainDsp, mcu);
    } else {
        mainDsp = MakeBootloader(args);
        device = std::make_shared<sim::Inverter>(args.inverter, mainDsp);
    }
    // Only an inverter with "--bootloader none" comes here, as a main unit always has its DSP
    // bootloader. The test stands before the simulator is built, so no device path is printed for
    // a run that could give no verdict.
    if (!args.imagePath.empty() && mainDsp == nullptr) {
        std::fprintf(stderr, "inverter-sim: --image needs a bootloader\n");
        return 2;
    }
    // The constructor opens the pseudo-terminal and starts the thread that plays the device, so
    // the signals must be blocked by now. The object lives until main returns, and its destructor
    // stops that thread.
    sim::Simulator simulator(device);
    if (!simulator.Ok()) {
        std::fprintf(stderr, "inverter-sim: cannot open a pseudo-terminal: %s\n",
                     std::strerror(errno));
        return 1;
    }
    // Both settings are made before the path is printed, so a program that waits for the path
    // finds them in force from its first byte.
    simulator.SetWirePacing(args.wirePacing);
    simulator.SetSpeakUnheld(args.speakUnheld);
    std::printf("%s\n", simulator.SlavePath().c_str());
    // Standard output to a pipe is buffered in full; without the flush a script waiting for the
    // path would not see it while we run.
    std::fflush(stdout);

    for (;;) {
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        // With --ignore-stdin only the signal descriptor is watched. Standard input at its end,
        // such as /dev/null, counts as readable straight away and would otherwise stop the run at
        // once. There is no time-out, because the simulator's own thread does all the device's
        // work.
        const int ready = poll(fds, args.watchStdin ? 2 : 1, -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // The signal is not read from the descriptor: it only ends the loop, and the normal way
        // out with the verdict follows.
        if (fds[0].revents != 0) {
            break;
        }
        // A test for any event, not just POLLIN: a pipe whose writer has closed may report POLLHUP
        // alone, and the read below then returns 0. What is read is thrown away, but it has to be
        // read, or poll would return at once for the same bytes again and again.
        if (args.watchStdin && fds[1].revents != 0) {
            char discard[256];
            const ssize_t n = read(STDIN_FILENO, discard, sizeof discard);
            if (n <= 0 && !(n < 0 && errno == EINTR)) {
                break;  // end of standard input: whoever started us has gone
            }
        }
    }
    // The run programmed the MCU (not the DSP): the verdict is about its blocks.
    if (mcu && !args.imagePath.empty() && (mcu->Erases() > 0 || !mcu->Held().empty())) {
        // An erase alone is enough to get here, so a run that broke off after the erase, before
        // any block was stored, is still judged as an MCU run and not by what the DSP holds.
        bool ok = false;
        const std::vector<std::string> blocks =
            sim::McuBlocksOf(sim::ReadImageLines(args.imagePath, &ok));
        // ok comes first: if it is still false after the read, the verdict is negative whatever
        // the list of blocks contains.
        const bool holds = ok && mcu->HoldsExactly(blocks);
        std::fprintf(stderr, "inverter-sim: %s\n",
                     holds ? sim::kHoldsImage : "the MCU does not hold exactly the image's blocks");
        return holds ? 0 : 3;
    }
    // Reached with a main unit whose MCU was neither erased nor holds a block, or with an
    // inverter, whose MCU bootloader is in mainDsp and is compared here like the others.
    if (mainDsp && !args.imagePath.empty()) {
        // A module holds blocks numbered from its first S2 record, not the file's lines.
        const std::string verdict =
            mainDsp->Kind() == sim::BootloaderKind::Module
                ? sim::CompareModuleWithImage(mainDsp->StoredLines(), args.imagePath)
                : sim::CompareWithImage(mainDsp->StoredLines(), args.imagePath);
        std::fprintf(stderr, "inverter-sim: %s\n", verdict.c_str());
        // The verdict is text for people, and kHoldsImage is the one wording that means success;
        // every other text gives status 3. Both comparisons have to return exactly that constant
        // on a match.
        return verdict == sim::kHoldsImage ? 0 : 3;
    }
    // Without --image nothing is judged, and the status is 0 whichever way the loop ended.
    return 0;
}
