/*
 * Plays the device's end of the line protocol: OnLine takes one received line, notes it and
 * appends timed chunks to the caller's reply list. Data commands go on to OnData, which stores the
 * record and then decides what becomes of its acknowledgement. The lines held and their running
 * sum have to change together, so the constructor and OnData both go through Store. OnLine holds
 * the mutex while it answers and the private helpers count on that; a helper that called a locking
 * reader would deadlock.
 */
#include "sim/Bootloaders.h"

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

bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// The line classes the bootloaders sum, as the firmware sees them.
bool IsIntelData(std::string_view line) {
    // Intel HEX puts the record type in columns 7 and 8, after the colon, two length digits and
    // four address digits. Only its second digit is tested: ":10000000" counts as data,
    // ":02000004" does not.
    return line.size() >= 9 && line[8] == '0';
}
bool IsDspVerification(std::string_view line) {
    return line.size() >= 7 && line.substr(3, 4) == "7FFE";
}
bool IsMainDspVerification(std::string_view line) {
    return line.size() >= 7 && line.substr(3, 4) == "3FFE";
}
bool IsModuleVerification(std::string_view line) {
    // An S2 address fills columns 4 to 9; its first digit is skipped, so 01BFFF and 11BFFF both
    // match.
    return line.size() >= 10 && line.substr(5, 5) == "1BFFF";
}

// A line's share of the sum, 0 when this kind leaves it out. The Intel kinds count data records
// only; the module kind has no type test and leaves out just its verification line.
uint16_t LineSum(BootloaderKind kind, std::string_view line) {
    switch (kind) {
        case BootloaderKind::Dsp:
            return IsIntelData(line) && !IsDspVerification(line) ? image::LineChecksum(line) : 0;
        case BootloaderKind::Mcu:
            return IsIntelData(line) ? image::LineChecksum(line) : 0;
        case BootloaderKind::Module:
            return IsModuleVerification(line) ? 0 : image::SRecordChecksum(line);
        case BootloaderKind::MainDsp:
            return IsIntelData(line) && !IsMainDspVerification(line) ? image::LineChecksum(line)
                                                                    : 0;
    }
    return 0;
}

}  // namespace

Bootloader::Bootloader(BootloaderKind kind, BootloaderOptions options)
    : kind_(kind), options_(std::move(options)) {
    // Line numbers start at 1, the vectors at 0. The kept lines go in second and replace preloaded
    // ones of the same number, sum included; preloaded lines with higher numbers stay.
    for (std::size_t i = 0; i < options_.preloaded.size(); ++i) {
        Store(static_cast<int>(i) + 1, options_.preloaded[i]);
    }
    const std::vector<std::string> kept =
        demo::ForeignLines(options_.keptLines, kind_ != BootloaderKind::Module);
    for (std::size_t i = 0; i < kept.size(); ++i) Store(static_cast<int>(i) + 1, kept[i]);
}

uint16_t Bootloader::SumOf(BootloaderKind kind, const std::vector<std::string>& lines) {
    uint16_t sum = 0;
    for (const std::string& line : lines) sum = image::AddToImageSum(sum, LineSum(kind, line));
    return sum;
}

bool Bootloader::IsAddressedIdentify(const std::string& line) const {
    switch (kind_) {
        case BootloaderKind::Dsp:
        case BootloaderKind::MainDsp:
            return line.size() == 7 && StartsWith(line, ":dsp") && AllDigits(line.substr(4));
        case BootloaderKind::Mcu:
            return line.size() == 5 && StartsWith(line, ":mcu");
        case BootloaderKind::Module:
            return line.size() == 6 && StartsWith(line, "MOD") && AllDigits(line.substr(3));
    }
    return false;
}

bool Bootloader::IsPlainIdentify(const std::string& line) const {
    switch (kind_) {
        case BootloaderKind::Dsp:
        case BootloaderKind::MainDsp:
            return line == ":dsp";
        case BootloaderKind::Mcu:
            return line == ":mcu";
        case BootloaderKind::Module:
            return false;
    }
    return false;
}

// The MCU's numbers are hexadecimal: 26 becomes "001A" there and "0026" for the other kinds.
std::string Bootloader::NumberText(int number) const {
    char text[32];
    std::snprintf(text, sizeof text, kind_ == BootloaderKind::Mcu ? "%04X" : "%04d", number);
    return text;
}

void Bootloader::Reply(const std::string& text, uint32_t delayMs, Replies& out) const {
    if (fallenSilent_) return;
    const std::string line = options_.style.Line(text);
    delayMs += options_.replyDelayMs;
    // A chunk's delay counts from the chunk before it, so once the noise has carried the wait, the
    // line itself follows with none.
    if (!options_.noise.empty()) {
        out.push_back(Chunk{options_.noise, delayMs, false, nullptr});
        delayMs = 0;
    }
    const bool sumSplit = options_.sumSplitBytes > 0 && StartsWith(text, "SUM");
    const std::size_t pieceBytes = sumSplit ? options_.sumSplitBytes : options_.splitBytes;
    const uint32_t gapMs = sumSplit ? options_.sumSplitGapMs : options_.splitGapMs;
    if (pieceBytes == 0) {
        out.push_back(Chunk{line, delayMs, false, nullptr});
        return;
    }
    for (std::size_t at = 0; at < line.size(); at += pieceBytes) {
        out.push_back(
            Chunk{line.substr(at, pieceBytes), at == 0 ? delayMs : gapMs, false, nullptr});
    }
}

void Bootloader::OnLine(const std::string& line, Replies& out) {
    // Called before the mutex is taken, so the callback may use readers such as StoredLines
    // without deadlocking. At that point the line is not yet in Commands.
    if (options_.onLine) options_.onLine(line);
    std::lock_guard lock(mutex_);
    commands_.push_back(line);
    if (options_.silent || gone_) return;
    if (!options_.hangupAt.empty() && line.rfind(options_.hangupAt, 0) == 0) {
        gone_ = true;
        out.push_back(Chunk{"", 0, true, nullptr});
        return;
    }

    const bool moduleKind = kind_ == BootloaderKind::Module;
    if ((options_.knowsAddressedIdentify && IsAddressedIdentify(line)) ||
        (options_.knowsPlainIdentify && IsPlainIdentify(line))) {
        std::string reply = "ST" + std::to_string(options_.identifyState);
        if (kind_ == BootloaderKind::MainDsp) reply += "_" + NumberText(0);
        if (!stored_.empty()) reply = "ST4_" + NumberText(stored_.rbegin()->first);
        if (options_.claimedResumeLine > 0) {
            reply = "ST" + std::to_string(options_.claimedState) + "_" +
                    NumberText(options_.claimedResumeLine);
        }
        if (options_.greetFirst) {
            Reply("YSJ", 0, out);
            Reply(reply, options_.greetingGapMs, out);
        } else {
            Reply(reply, 0, out);
        }
        return;
    }
    if (line == (moduleKind ? "em" : ":efh")) {
        // The lines go at once, though "ST2" is due only eraseMs later. The sum has to be zeroed
        // with them, since Store only adjusts it by differences.
        stored_.clear();
        heldSum_ = 0;
        Reply("ST2", options_.eraseMs, out);
        return;
    }
    if (line == (moduleKind ? "sw" : ":st")) {
        Reply("ST3", 0, out);
        return;
    }
    if (StartsWith(line, "SD_")) {
        OnData(line.substr(3), out);
        return;
    }
    if (line == "SUM") {
        if (!options_.knowsSum) {
            Reply("ST?", 0, out);
            return;
        }
        const uint16_t sum = static_cast<uint16_t>(heldSum_ + (options_.wrongSum ? 1 : 0));
        char text[16];
        std::snprintf(text, sizeof text, "SUM%04X", static_cast<unsigned>(sum));
        if (!options_.sumNoise.empty()) {
            out.push_back(Chunk{options_.sumNoise, options_.replyDelayMs, false, nullptr});
        }
        Reply(text, 0, out);
        return;
    }
    if (kind_ == BootloaderKind::Mcu && line == "CHKS") return Reply("ST5", 0, out);
    if (kind_ == BootloaderKind::Mcu && line == "CHKF") return Reply("ST1", 0, out);
    if (!moduleKind && line == "SV") return Reply("ST6", 0, out);
    if (moduleKind && line == "RES") return Reply("ST5", 0, out);
    // Anything else is not a command of this bootloader: it says nothing.
}

void Bootloader::OnData(const std::string& body, Replies& out) {
    const bool hex = kind_ == BootloaderKind::Mcu;
    std::size_t digits = 0;
    // The number has no fixed width: it ends at the first character that is not a digit. A
    // record's leading ':' or 'S' is no hexadecimal digit either, so "SD_001A:10" on an MCU splits
    // into 26 and ":10".
    while (digits < body.size() && (hex ? std::isxdigit(static_cast<unsigned char>(body[digits]))
                                        : std::isdigit(static_cast<unsigned char>(body[digits])))) {
        ++digits;
    }
    if (digits == 0 || digits > 8) return;  // no line number: not a data command
    const int number = static_cast<int>(std::stol(body.substr(0, digits), nullptr, hex ? 16 : 10));
    dataNumbers_.push_back(number);
    const std::string record = body.substr(digits);
    if (options_.strictRecords &&
        !IsWholeRecord(record, kind_ == BootloaderKind::Module ? RecordSyntax::SRecord
                                                               : RecordSyntax::IntelHex)) {
        return;  // refused: the flash keeps what it had, the line gets no acknowledgement
    }
    Store(number, record);

    // The line is already stored here, so a resend just replaces the same entry. With dropAckTimes
    // 2, the first two acknowledgements are dropped and the third goes out.
    if (number == options_.dropAckLine &&
        (options_.dropAckTimes < 0 || drops_ < options_.dropAckTimes)) {
        ++drops_;
        return;
    }
    const int acknowledged = number == options_.wrongAckLine ? number - 1 : number;
    if (number == options_.garbageLine && !garbageSent_) {
        garbageSent_ = true;
        out.push_back(Chunk{options_.garbage, options_.replyDelayMs, false, nullptr});
    }
    const std::string ack = "ST4_" + NumberText(acknowledged);
    if (number == options_.lateReplyLine && !lateSent_) {
        lateSent_ = true;
        Reply(ack, options_.lateReplyMs, options_.lateUntilResent ? heldLate_ : out);
    } else {
        const bool release =
            !heldLate_.empty() &&
            (options_.lateWithNextLine ? lateResent_ && number != options_.lateReplyLine
                                       : number == options_.lateReplyLine);
        if (number == options_.lateReplyLine) lateResent_ = true;
        if (release && options_.lateWithNextLine) ReleaseLate(out);
        Reply(ack, 0, out);
        if (release && !options_.lateWithNextLine) ReleaseLate(out);
    }
    // Set only after the acknowledgement is queued, because Reply drops everything once this flag
    // is up.
    if (number == options_.silentAfterLine) fallenSilent_ = true;
    if (number == options_.hangupAfterLine) {
        gone_ = true;
        out.push_back(Chunk{"", options_.hangupDelayMs, true, nullptr});
    }
}

void Bootloader::ReleaseLate(Replies& out) {
    out.insert(out.end(), std::make_move_iterator(heldLate_.begin()),
               std::make_move_iterator(heldLate_.end()));
    heldLate_.clear();
}

void Bootloader::Store(int number, std::string line) {
    // A new number starts as an empty string. The sum is adjusted while line still has its text,
    // and it wraps at 16 bits: 0005 less an old share of 0010 gives FFF5, and adding 0010 brings
    // 0005 back.
    std::string& held = stored_[number];
    // A line sent again replaces the one before it, in the sum as well.
    heldSum_ = static_cast<uint16_t>(heldSum_ - LineSum(kind_, held) + LineSum(kind_, line));
    held = std::move(line);
}

uint16_t Bootloader::HeldSum() const {
    std::lock_guard lock(mutex_);
    return heldSum_;
}

std::map<int, std::string> Bootloader::StoredLines() const {
    // Copied under the lock, so the caller's map stays whole while further lines are being stored.
    std::lock_guard lock(mutex_);
    return stored_;
}

std::optional<std::string> Bootloader::StoredLine(int number) const {
    std::lock_guard lock(mutex_);
    const auto it = stored_.find(number);
    if (it == stored_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> Bootloader::Commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

std::size_t Bootloader::CountCommands(std::string_view prefix) const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const std::string& command : commands_) {
        if (StartsWith(command, prefix)) ++count;
    }
    return count;
}

std::vector<int> Bootloader::DataNumbers() const {
    std::lock_guard lock(mutex_);
    return dataNumbers_;
}

}  // namespace sim
