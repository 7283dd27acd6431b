// The main unit's two MCU bootloaders, as vexa-upgrader meets them behind the main unit's
// serial line (plug one in where the main unit takes its bootloader).
//
// Numbered: "MCU001" -> "ST" + state + "_" + the last block held (a resume point), "SE"
// erases -> "ST2", "SP" -> "ST3", "SD_" + block number + S2 record -> "ST4_" + the number,
// "SUM" -> "SUM" + 4 hex digits, "RES" -> "ST5".
// Legacy: lower-case connect steps "mcu001" -> "mcu", "mcu" -> "se", "se" erases -> "sp",
// "sp" -> "SR"; each record as it stands -> "SO" (accepted) or "Sr" (rejected) (":O" and
// ":r" on some boards), "SUM" as above, and "SV" -> "SV", which the program echoes back.
//
// Both hold what they were sent as a flash does (a record sent again overwrites its own
// place), answer "SUM" over what they hold, and misbehave on request in the ways the
// upgrader has to survive. Block numbers in the fault options count the blocks of the
// image from 1 (the legacy device numbers records in the order it first hears them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sim/Device.h"

namespace sim {

struct McuBootloaderOptions {
    // Numbered identification: "ST" + identifyState + "_0000", or "ST4_" + the last block
    // held when preloaded (an interrupted run to resume).
    int identifyState = 1;
    std::vector<std::string> preloaded;  // numbered: blocks 1..n already programmed
    // Numbered: "MCU001" is answered with an "ST" line this many times (-1: always), then
    // with otherIdentifyReply. Legacy: "MCU001" gets otherIdentifyReply, or nothing when
    // it is empty.
    int identifyAnswers = -1;
    std::string otherIdentifyReply;

    // Legacy replies with a colon (":O", ":r") instead of "SO", "Sr".
    bool colonReplies = false;
    // How every reply is written: CR LF line ends, noise among its bytes.
    LineStyle style;
    int rejectBlock = 0;  // legacy: this block is rejected ("Sr")
    bool echoSv = true;   // legacy: answers "SV" (false: says nothing to it)

    // Timing.
    uint32_t eraseMs = 0;        // the erase takes this long
    uint32_t replyDelayMs = 0;   // every reply comes this late
    std::size_t splitBytes = 0;  // > 0: replies go out in pieces of this many bytes ...
    uint32_t splitGapMs = 0;     // ... this far apart; the legacy device splits only its
                                 // answers to records (its connect replies come whole)

    // Faults.
    bool silent = false;          // hears everything, answers nothing
    std::string unansweredLine;   // this command (without CR) is never answered
    int dropAckBlock = 0;         // no answer to this block ...
    int dropAckTimes = -1;        // ... this many times (-1: never one)
    int wrongAckBlock = 0;        // numbered: acknowledged with the number before it
    int garbageBeforeBlock = 0;   // the answer to this block follows a line of noise (once)
    bool wrongSum = false;        // "SUM" reports one more than it holds
    bool knowsSum = true;         // false: "SUM" is answered with "ST?"
    int silentAfterBlock = 0;     // answers nothing after this block's answer
    int hangupAfterBlock = 0;     // the line vanishes after this block's answer ...
    uint32_t hangupDelayMs = 200; // ... once the answer has had time to arrive
    // Numbered: a resume point claimed whatever the device holds; "MCU001" is answered
    // "ST" + claimedState + "_" + claimedResumeBlock.
    int claimedResumeBlock = 0;
    int claimedState = 4;
    // A loader that checks its records: a block that is not one whole, valid S-record
    // (blanks after it, a 0x1A, a wrong record checksum) is refused and not held; the
    // numbered device does not acknowledge it, the legacy one rejects it ("Sr").
    bool strictRecords = false;
    std::string noise;            // line noise sent before every reply (e.g. 00 FE 7F)
    int lateReplyBlock = 0;       // this block's first answer comes lateReplyMs late, past
    uint32_t lateReplyMs = 0;     // the host's time-out (once; sent again, it is answered)
    // The late answer is held until the block is heard again, which shows that the host gave
    // up on it, and then comes lateReplyMs after the second one's: "past the time-out" as a
    // fact rather than a race of the two clocks on a loaded machine.
    bool lateUntilResent = false;
    std::size_t sumSplitBytes = 0;  // > 0: "SUM" is answered in pieces of this many bytes,
    uint32_t sumSplitGapMs = 0;     // this far apart (1 byte every 2 ms: a trickle)
    bool splitEveryReply = false;   // legacy: the split above applies to every reply, the
                                    // connect steps' and "SV" too
    std::string sumNoise;           // sent before every reply to "SUM" alone
    // The line vanishes, unanswered, at the first command that begins with this ("RES",
    // "SV", a block's "SD_0008"); the line comes back on Reattach.
    std::string hangupAt;
    // Numbered: the device kept blocks 1..keptBlocks of another image, reports them as
    // its resume point, and its sum covers them.
    int keptBlocks = 0;

    // Runs on the simulator's thread for every line heard, before it is answered.
    std::function<void(const std::string& line)> onLine;
};

// The records of an image file that an MCU bootloader is sent: S2 records outside its own
// window 0xC000..0x13FFF, in file order.
std::vector<std::string> McuBlocksOf(const std::vector<std::string>& lines);

class McuBootloaderBase : public LineHandler {
  public:
    void OnLine(const std::string& line, Replies& out) override;

    // Every line heard, without its CR, in order.
    std::vector<std::string> Commands() const;
    std::size_t CountCommands(std::string_view prefix) const;
    // What the flash holds, in block order (numbered) or address order (legacy).
    std::vector<std::string> Held() const;
    // The device holds exactly these blocks and nothing else.
    bool HoldsExactly(const std::vector<std::string>& blocks) const;
    // The sum the device reports to "SUM" (before any wrongSum fault).
    uint16_t HeldSum() const;
    // The run was closed: "RES" (numbered) or the "SV" echo came back (legacy).
    bool Closed() const;
    // How many times the flash was erased.
    int Erases() const;
    // The line is back (the adapter plugged in again after a hang-up, or the device
    // restarted after falling silent): it answers again, holding what it held.
    void Reattach();

  protected:
    explicit McuBootloaderBase(McuBootloaderOptions options);
    // Under the lock, for a line the device answers.
    virtual void Answer(const std::string& line, Replies& out) = 0;
    // A block arrived with this number; true when it is to be answered (applies the
    // per-block faults and adds the noise line before the answer when asked for).
    bool BlockAnswered(int number, Replies& out);
    // After the block's answer: silence or hang-up from here on when asked for.
    void AfterBlockAnswer(int number, Replies& out);
    // Answers a block with text, lateReplyMs late the first time for lateReplyBlock (or,
    // with lateUntilResent, after the answer to the block's next copy).
    void AnswerBlock(int number, const std::string& text, Replies& out);
    void Reply(const std::string& text, uint32_t delayMs, bool split, Replies& out) const;
    void Erase();
    void Hold(uint32_t key, std::string record);
    void SumReply(Replies& out) const;

    const McuBootloaderOptions options_;
    mutable std::mutex mutex_;
    // key -> record as received (without CR): the block number (numbered) or the address.
    std::map<uint32_t, std::string> held_;
    uint16_t heldSum_ = 0;
    std::vector<std::string> commands_;
    bool closed_ = false;
    int erases_ = 0;

  private:
    virtual uint16_t SumOfRecord(const std::string& record) const = 0;
    // Where the device keeps block index (from 0) of an image.
    virtual uint32_t KeyOf(std::size_t index, const std::string& record) const = 0;
    int drops_ = 0;
    bool garbageSent_ = false;
    bool quiet_ = false;  // silent from here on, or the line is gone
    bool lineFaultDone_ = false;
    bool lateSent_ = false;
    Replies heldLate_;  // lateUntilResent: the first answer, until the block comes again
};

class NumberedMcuBootloader : public McuBootloaderBase {
  public:
    explicit NumberedMcuBootloader(McuBootloaderOptions options = {});
    // What the numbered device sums: every held record but the one at ...23FFE.
    static uint16_t SumOf(const std::vector<std::string>& records);

  private:
    void Answer(const std::string& line, Replies& out) override;
    uint16_t SumOfRecord(const std::string& record) const override;
    uint32_t KeyOf(std::size_t index, const std::string& record) const override;
    int stAnswers_ = 0;
};

class LegacyMcuBootloader : public McuBootloaderBase {
  public:
    explicit LegacyMcuBootloader(McuBootloaderOptions options = {});

  private:
    void Answer(const std::string& line, Replies& out) override;
    uint16_t SumOfRecord(const std::string& record) const override;
    uint32_t KeyOf(std::size_t index, const std::string& record) const override;
    std::map<uint32_t, int> numberOf_;  // address -> block number
    bool svAnswered_ = false;
};

}  // namespace sim
