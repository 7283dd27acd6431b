// The three bootloaders that the flasher programs: DSP, MCU and module. Each speaks the
// line protocol behind the running inverter (set it as the Inverter's bootloader), holds
// the lines it was sent, and answers "SUM" over what it holds. Options give a device that
// resumes an interrupted run, starts in another state, or misbehaves in one of the ways
// the flasher has to survive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/Device.h"

namespace sim {

struct BootloaderOptions {
    // Identification. The reply is "ST" + identifyState, or, when the device holds lines
    // from an interrupted run, "ST4_" + the number of the last of them.
    int identifyState = 1;
    std::vector<std::string> preloaded;  // lines 1..n already programmed (without CR)
    bool knowsAddressedIdentify = true;  // ":dsp001", ":mcu1", "MOD001"
    bool knowsPlainIdentify = true;      // ":dsp", ":mcu"
    bool greetFirst = false;             // a "YSJ" line before the identification reply
    uint32_t greetingGapMs = 200;        // between the greeting and the reply
    // How every reply is written: CR LF line ends, noise among its bytes.
    LineStyle style;

    // Timing.
    uint32_t eraseMs = 0;        // the erase takes this long before "ST2"
    std::size_t splitBytes = 0;  // > 0: every reply goes out in pieces of this many bytes
    uint32_t splitGapMs = 0;     // between the pieces

    // Faults.
    bool silent = false;           // hears everything, answers nothing
    int dropAckLine = 0;           // no acknowledgement for this line number ...
    int dropAckTimes = -1;         // ... this many times (-1: never one)
    int wrongAckLine = 0;          // this line is acknowledged with the number before it
    bool wrongSum = false;         // "SUM" reports one more than it should
    bool knowsSum = true;          // false: "SUM" is answered with "ST?"
    int hangupAfterLine = 0;       // the line vanishes after this line's acknowledgement ...
    uint32_t hangupDelayMs = 200;  // ... once it has had time to arrive
    std::string hangupAt;          // the line vanishes, unanswered, at the first command
                                   // that begins with this
    uint32_t replyDelayMs = 0;     // every reply comes this late (slow, inside the time-outs)
    int garbageLine = 0;           // line noise glued before this line's first acknowledgement
    std::string garbage = std::string("\xFF\x00#", 3);
    int silentAfterLine = 0;       // after this line's acknowledgement nothing is answered
    // A resume point the device claims whatever it holds: the identification answers "ST"
    // + claimedState + "_" + claimedResumeLine (in the kind's notation).
    int claimedResumeLine = 0;
    int claimedState = 4;
    // A loader that checks its records: a data line that is not one whole, valid record
    // (an empty line, blanks after the record, a 0x1A, a wrong record checksum) is refused,
    // neither stored nor acknowledged.
    bool strictRecords = false;
    std::string noise;             // line noise sent before every reply (e.g. 00 FE 7F)
    int lateReplyLine = 0;         // this line's first acknowledgement comes lateReplyMs
    uint32_t lateReplyMs = 0;      // late, past the host's time-out (once; a line sent
                                   // again is answered at once)
    // The late acknowledgement is held until the line is heard again, which shows that the
    // host gave up on it, and then comes lateReplyMs after the second one's: "past the
    // time-out" as a fact rather than a race of the two clocks on a loaded machine.
    bool lateUntilResent = false;
    // With lateUntilResent: the late acknowledgement goes out just before the answer to the
    // next line after the resend, so it meets that line's exchange, never the host's write
    // of it, whatever the machine's load (lateReplyMs then counts from hearing that line).
    bool lateWithNextLine = false;
    std::size_t sumSplitBytes = 0;  // > 0: "SUM" is answered in pieces of this many bytes,
    uint32_t sumSplitGapMs = 0;     // this far apart (1 byte every 2 ms: a trickle)
    std::string sumNoise;           // sent before every reply to "SUM" alone (a line feed
                                    // left of a line end, a stray printable byte)
    // The device kept lines 1..keptLines of another image (an earlier run of other
    // firmware): it reports them as its resume point, and its sum covers them.
    int keptLines = 0;

    // Runs on the simulator's thread for every line heard, before it is answered: a test
    // does something at a given point of the run here.
    std::function<void(const std::string& line)> onLine;
};

// MainDsp: the main unit's numbered DSP bootloader (vexa-upgrader): identification
// answered "ST1_0000" (or "ST4_" + the last line held), the device's sum skips the line
// at address 3FFE.
enum class BootloaderKind { Dsp, Mcu, Module, MainDsp };

class Bootloader : public LineHandler {
  public:
    Bootloader(BootloaderKind kind, BootloaderOptions options);
    void OnLine(const std::string& line, Replies& out) override;

    BootloaderKind Kind() const { return kind_; }

    // What the device holds: line (or block) number -> the line as received, without CR.
    std::map<int, std::string> StoredLines() const;
    std::optional<std::string> StoredLine(int number) const;
    // Every line heard, without its CR, in order.
    std::vector<std::string> Commands() const;
    // How many heard lines begin with prefix.
    std::size_t CountCommands(std::string_view prefix) const;
    // The numbers of the data commands heard, in order (resends included).
    std::vector<int> DataNumbers() const;
    // The sum the device reports to "SUM" (before any wrongSum fault).
    uint16_t HeldSum() const;

    // The sum a bootloader of this kind keeps over the given lines.
    static uint16_t SumOf(BootloaderKind kind, const std::vector<std::string>& lines);

  private:
    bool IsAddressedIdentify(const std::string& line) const;
    bool IsPlainIdentify(const std::string& line) const;
    void Reply(const std::string& text, uint32_t delayMs, Replies& out) const;
    std::string NumberText(int number) const;
    void OnData(const std::string& body, Replies& out);
    void Store(int number, std::string line);
    void ReleaseLate(Replies& out);  // the held late acknowledgement goes out

    const BootloaderKind kind_;
    const BootloaderOptions options_;
    mutable std::mutex mutex_;
    std::map<int, std::string> stored_;
    // Kept as lines come and go, so that "SUM" is answered at once whatever the image size.
    uint16_t heldSum_ = 0;
    std::vector<std::string> commands_;
    std::vector<int> dataNumbers_;
    int drops_ = 0;
    bool gone_ = false;  // hung up: nothing reaches the device any more
    bool garbageSent_ = false;
    bool fallenSilent_ = false;
    bool lateSent_ = false;
    Replies heldLate_;  // lateUntilResent: the first acknowledgement, until the line comes again
    bool lateResent_ = false;  // lateWithNextLine: the late line has been heard again
};

class DspBootloader : public Bootloader {
  public:
    explicit DspBootloader(BootloaderOptions options = {})
        : Bootloader(BootloaderKind::Dsp, std::move(options)) {}
};

class McuBootloader : public Bootloader {
  public:
    explicit McuBootloader(BootloaderOptions options = {})
        : Bootloader(BootloaderKind::Mcu, std::move(options)) {}
};

class MainDspBootloader : public Bootloader {
  public:
    explicit MainDspBootloader(BootloaderOptions options = {})
        : Bootloader(BootloaderKind::MainDsp, std::move(options)) {}
};

class ModuleBootloader : public Bootloader {
  public:
    explicit ModuleBootloader(BootloaderOptions options = {})
        : Bootloader(BootloaderKind::Module, std::move(options)) {}
};

}  // namespace sim
