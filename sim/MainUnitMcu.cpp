/*
 * Plays two MCU bootloaders against a host: a line heard is logged, device-wide silence and
 * hang-up are applied, and the dialect's Answer turns the rest into delayed chunks in out. For a
 * data record both dialects keep one order: Hold stores it and updates the running sum,
 * BlockAnswered may swallow the answer, AnswerBlock sends it, AfterBlockAnswer may silence the
 * line. OnLine holds mutex_ through that whole path, so the protected helpers take no lock
 * themselves.
 */
#include "sim/MainUnitMcu.h"

#include <cctype>
#include <cstdio>
#include <iterator>

#include "image/Checksums.h"
#include "image/StartsWith.h"
#include "sim/DemoImage.h"
#include "sim/ImageReport.h"

namespace sim {
namespace {

using image::StartsWith;

// The record whose own data the numbered device leaves out of its sum.
bool IsVerifyRecord(std::string_view record) {
    // An S2 record is "S2", two count digits, then six address digits at positions 4 to 9.
    // Comparing from position 5 ignores the first address digit, so 023FFE and 123FFE both match.
    return record.size() >= 10 && record.substr(5, 5) == "23FFE";
}

uint32_t AddressOf(std::string_view record) {
    return image::ParseHex6(record.size() > 4 ? record.substr(4) : std::string_view{});
}

// Not a line of any protocol: what a noisy line or a board's start-up chatter looks like.
constexpr std::string_view kNoiseLine = "~#\x7f\x01?\r";

}  // namespace

std::vector<std::string> McuBlocksOf(const std::vector<std::string>& lines) {
    std::vector<std::string> blocks;
    for (const std::string& line : lines) {
        if (line.size() < 10 || line.compare(0, 2, "S2") != 0) continue;
        const uint32_t address = AddressOf(line);
        // Both ends of the window are left out: 0xBFFF and 0x14000 pass, 0xC000 and 0x13FFF do
        // not.
        if (address < 0xC000 || address > 0x13FFF) blocks.push_back(line);
    }
    return blocks;
}

McuBootloaderBase::McuBootloaderBase(McuBootloaderOptions options)
    : options_(std::move(options)) {}

void McuBootloaderBase::OnLine(const std::string& line, Replies& out) {
    // Called before the lock is taken, so the callback may use Commands or Reattach, which lock
    // the same non-recursive mutex.
    if (options_.onLine) options_.onLine(line);
    std::lock_guard lock(mutex_);
    commands_.push_back(line);
    if (options_.silent || quiet_ || line == options_.unansweredLine) return;
    // lineFaultDone_ is shared with AfterBlockAnswer, so a fault spent there also rules out this
    // one, and the same command sent again after Reattach is answered.
    if (!options_.hangupAt.empty() && StartsWith(line, options_.hangupAt) && !lineFaultDone_) {
        quiet_ = true;
        lineFaultDone_ = true;
        out.push_back(Chunk{"", 0, true, nullptr});
        return;
    }
    Answer(line, out);
}

void McuBootloaderBase::Reply(const std::string& text, uint32_t delayMs, bool split,
                              Replies& out) const {
    const std::string line = options_.style.Line(text);
    // Delays count from the chunk before. When noise goes first it takes the whole delay, and the
    // line follows it at once.
    uint32_t first = options_.replyDelayMs + delayMs;
    if (!options_.noise.empty()) {
        out.push_back(Chunk{options_.noise, first, false, nullptr});
        first = 0;
    }
    // The bare text is tested because the style may put noise among the bytes of line. A sum split
    // wins over the ordinary one.
    const bool sumSplit = options_.sumSplitBytes > 0 && StartsWith(text, "SUM");
    split = split || options_.splitEveryReply;
    const std::size_t pieceBytes = sumSplit ? options_.sumSplitBytes
                                   : split  ? options_.splitBytes
                                            : 0;
    const uint32_t gapMs = sumSplit ? options_.sumSplitGapMs : options_.splitGapMs;
    if (pieceBytes == 0) {
        out.push_back(Chunk{line, first, false, nullptr});
        return;
    }
    for (std::size_t at = 0; at < line.size(); at += pieceBytes) {
        out.push_back(Chunk{line.substr(at, pieceBytes), at == 0 ? first : gapMs, false, nullptr});
    }
}

// With lateUntilResent the first answer is parked in heldLate_ and nothing goes out; the second
// copy gets its prompt answer and then the parked one, whose own delay starts after it.
void McuBootloaderBase::AnswerBlock(int number, const std::string& text, Replies& out) {
    if (number == options_.lateReplyBlock && !lateSent_) {
        lateSent_ = true;
        Reply(text, options_.lateReplyMs, true, options_.lateUntilResent ? heldLate_ : out);
        return;
    }
    Reply(text, 0, true, out);
    if (number == options_.lateReplyBlock && !heldLate_.empty()) {
        out.insert(out.end(), std::make_move_iterator(heldLate_.begin()),
                   std::make_move_iterator(heldLate_.end()));
        // Moving leaves the emptied chunks behind; without the clear a third copy of the block
        // would send them again.
        heldLate_.clear();
    }
}

bool McuBootloaderBase::BlockAnswered(int number, Replies& out) {
    // The caller has already stored the record unless it refused it, so only the answer is lost.
    // With dropAckTimes 2 the first two copies get none and the third does; noise and line faults
    // wait for that third copy.
    if (number == options_.dropAckBlock &&
        (options_.dropAckTimes < 0 || drops_ < options_.dropAckTimes)) {
        ++drops_;
        return false;
    }
    if (number == options_.garbageBeforeBlock && !garbageSent_) {
        garbageSent_ = true;
        out.push_back(Chunk{std::string(kNoiseLine), options_.replyDelayMs, false, nullptr});
    }
    return true;
}

void McuBootloaderBase::AfterBlockAnswer(int number, Replies& out) {
    // Once per device: after Reattach the run goes through.
    if (lineFaultDone_) return;
    if (number == options_.silentAfterBlock) {
        quiet_ = true;
        lineFaultDone_ = true;
    }
    if (number == options_.hangupAfterBlock) {
        quiet_ = true;
        lineFaultDone_ = true;
        out.push_back(Chunk{"", options_.hangupDelayMs, true, nullptr});
    }
}

// Counters of spent faults such as drops_ and lateSent_ stay, so a run started over does not meet
// a one-time fault twice.
void McuBootloaderBase::Erase() {
    held_.clear();
    heldSum_ = 0;
    closed_ = false;
    ++erases_;
}

void McuBootloaderBase::Hold(uint32_t key, std::string record) {
    std::string& held = held_[key];
    // A record sent again overwrites its place, in the sum as well.
    heldSum_ = static_cast<uint16_t>(heldSum_ - SumOfRecord(held) + SumOfRecord(record));
    held = std::move(record);
}

void McuBootloaderBase::SumReply(Replies& out) const {
    if (!options_.knowsSum) return Reply("ST?", 0, false, out);
    const uint16_t sum = static_cast<uint16_t>(heldSum_ + (options_.wrongSum ? 1 : 0));
    char text[16];
    std::snprintf(text, sizeof text, "SUM%04X", static_cast<unsigned>(sum));
    if (!options_.sumNoise.empty()) {
        out.push_back(Chunk{options_.sumNoise, options_.replyDelayMs, false, nullptr});
    }
    Reply(text, 0, false, out);
}

std::vector<std::string> McuBootloaderBase::Commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

std::size_t McuBootloaderBase::CountCommands(std::string_view prefix) const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const std::string& command : commands_) count += StartsWith(command, prefix);
    return count;
}

std::vector<std::string> McuBootloaderBase::Held() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> records;
    for (const auto& [key, record] : held_) records.push_back(record);
    return records;
}

bool McuBootloaderBase::HoldsExactly(const std::vector<std::string>& blocks) const {
    std::map<uint32_t, std::string> expected;
    for (std::size_t i = 0; i < blocks.size(); ++i) expected[KeyOf(i, blocks[i])] = blocks[i];
    std::lock_guard lock(mutex_);
    // Two blocks with one address collapse into one entry of expected; comparing the sizes makes
    // such a list fail instead of passing as held.
    return held_ == expected && expected.size() == blocks.size();
}

uint16_t McuBootloaderBase::HeldSum() const {
    std::lock_guard lock(mutex_);
    return heldSum_;
}

bool McuBootloaderBase::Closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

void McuBootloaderBase::Reattach() {
    std::lock_guard lock(mutex_);
    quiet_ = false;
}

int McuBootloaderBase::Erases() const {
    std::lock_guard lock(mutex_);
    return erases_;
}

// ---- Numbered ------------------------------------------------------------------------

NumberedMcuBootloader::NumberedMcuBootloader(McuBootloaderOptions options)
    : McuBootloaderBase(std::move(options)) {
    // Hold reaches SumOfRecord through a virtual call, which works here but not in the base
    // constructor, where it is still pure. Kept blocks are stored second and replace preloaded
    // ones of the same number.
    for (std::size_t i = 0; i < options_.preloaded.size(); ++i) {
        Hold(static_cast<uint32_t>(i + 1), options_.preloaded[i]);
    }
    const std::vector<std::string> kept = demo::ForeignLines(options_.keptBlocks, false);
    for (std::size_t i = 0; i < kept.size(); ++i) Hold(static_cast<uint32_t>(i + 1), kept[i]);
}

uint16_t NumberedMcuBootloader::SumOfRecord(const std::string& record) const {
    return IsVerifyRecord(record) ? 0 : image::SRecordChecksum(record);
}

uint32_t NumberedMcuBootloader::KeyOf(std::size_t index, const std::string&) const {
    return static_cast<uint32_t>(index + 1);
}

uint16_t NumberedMcuBootloader::SumOf(const std::vector<std::string>& records) {
    uint16_t sum = 0;
    for (const std::string& record : records) {
        if (!IsVerifyRecord(record)) sum = image::AddToImageSum(sum, image::SRecordChecksum(record));
    }
    return sum;
}

void NumberedMcuBootloader::Answer(const std::string& line, Replies& out) {
    char text[32];
    if (line == "MCU001") {
        // With identifyAnswers 2 the third and later requests get the other reply or nothing; an
        // erase does not reset the count.
        if (options_.identifyAnswers >= 0 && stAnswers_ >= options_.identifyAnswers) {
            if (!options_.otherIdentifyReply.empty()) {
                Reply(options_.otherIdentifyReply, 0, true, out);
            }
            return;
        }
        ++stAnswers_;
        if (options_.claimedResumeBlock > 0) {
            std::snprintf(text, sizeof text, "ST%d_%04d", options_.claimedState,
                          options_.claimedResumeBlock);
        } else if (held_.empty()) {
            std::snprintf(text, sizeof text, "ST%d_0000", options_.identifyState);
        } else {
            // The resume point is the highest number held, not the count: blocks 1, 2 and 5 give
            // ST4_0005.
            std::snprintf(text, sizeof text, "ST4_%04u", held_.rbegin()->first);
        }
        Reply(text, 0, true, out);
        return;
    }
    if (line == "SE") {
        Erase();
        Reply("ST2", options_.eraseMs, true, out);
        return;
    }
    if (line == "SP") return Reply("ST3", 0, true, out);
    if (line == "SUM") return SumReply(out);
    if (line == "RES") {
        closed_ = true;
        return Reply("ST5", 0, true, out);
    }
    if (!StartsWith(line, "SD_")) return;  // not a command of this bootloader
    // For "SD_0008S2..." the scan stops at the S with digits at 7, giving number 8 and the record
    // from the S on. The limit of eight digits keeps std::stoi within int: 99999999 at most.
    std::size_t digits = 3;
    while (digits < line.size() && digits < 3 + 8 &&
           std::isdigit(static_cast<unsigned char>(line[digits]))) {
        ++digits;
    }
    if (digits == 3) return;  // no block number: not a data command
    const int number = std::stoi(line.substr(3, digits - 3));
    const std::string record = line.substr(digits);
    // Refused: the flash keeps what it had, the block gets no acknowledgement.
    if (options_.strictRecords && !IsWholeRecord(record, RecordSyntax::SRecord)) return;
    Hold(static_cast<uint32_t>(number), record);
    if (!BlockAnswered(number, out)) return;
    // Block 5 as wrongAckBlock is answered ST4_0004, while AnswerBlock still gets 5, so the other
    // block faults go by the real number.
    std::snprintf(text, sizeof text, "ST4_%04d",
                  number == options_.wrongAckBlock ? number - 1 : number);
    AnswerBlock(number, text, out);
    AfterBlockAnswer(number, out);
}

// ---- Legacy --------------------------------------------------------------------------

LegacyMcuBootloader::LegacyMcuBootloader(McuBootloaderOptions options)
    : McuBootloaderBase(std::move(options)) {}

uint16_t LegacyMcuBootloader::SumOfRecord(const std::string& record) const {
    return image::SRecordChecksum(record);
}

uint32_t LegacyMcuBootloader::KeyOf(std::size_t, const std::string& record) const {
    return AddressOf(record);
}

void LegacyMcuBootloader::Answer(const std::string& line, Replies& out) {
    if (line == "MCU001") {
        if (!options_.otherIdentifyReply.empty()) {
            Reply(options_.otherIdentifyReply, 0, false, out);
        }
        return;
    }
    if (line == "mcu001") return Reply("mcu", 0, false, out);
    if (line == "mcu") return Reply("se", 0, false, out);
    if (line == "se") {
        Erase();
        // Numbering starts over with the erase, so block options match the records of the new run,
        // and SV has to be exchanged again.
        numberOf_.clear();
        svAnswered_ = false;
        return Reply("sp", options_.eraseMs, false, out);
    }
    if (line == "sp") return Reply("SR", 0, false, out);
    if (line == "SUM") return SumReply(out);
    if (line == "SV") {
        if (!options_.echoSv) return;
        if (svAnswered_) {
            closed_ = true;  // the program's echo of our "SV"
            return;
        }
        svAnswered_ = true;
        return Reply("SV", 0, false, out);
    }
    if (line.size() < 2 || line[0] != 'S' || !std::isdigit(static_cast<unsigned char>(line[1]))) {
        return;  // not a record, not a command: nothing to say
    }
    const uint32_t address = AddressOf(line);
    // emplace leaves a known address alone, so a record sent again keeps its number: 0x8000,
    // 0x8020, 0x8000 become 1, 2, 1. The size is read before the insertion, hence the + 1.
    const int number =
        numberOf_.emplace(address, static_cast<int>(numberOf_.size()) + 1).first->second;
    const bool reject = number == options_.rejectBlock ||
                        (options_.strictRecords && !IsWholeRecord(line, RecordSyntax::SRecord));
    if (!reject) Hold(address, line);
    if (!BlockAnswered(number, out)) return;
    AnswerBlock(
        number,
        reject ? (options_.colonReplies ? ":r" : "Sr") : (options_.colonReplies ? ":O" : "SO"),
        out);
    AfterBlockAnswer(number, out);
}

}  // namespace sim
