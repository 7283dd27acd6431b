#include "kestrune/bootloader/Handshake.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "image/Checksums.h"
#include "kestrune/bootloader/Protocol.h"
#include "platform/Clock.h"
#include "platform/System.h"

namespace kestrune {
namespace {

using namespace protocol;

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The decimal number at the start of text, read as the bootloader writes it: optional
// blanks and sign, then digits; 0 when there is no digit.
int DecimalAt(const char* text) {
    const long value = std::strtol(text, nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

bool IsHexDigit(char c) {
    return image::HexDigitValue(c) < 16;
}

int ClampToInt(uint32_t value) {
    return static_cast<int>(std::min<uint32_t>(value, static_cast<uint32_t>(INT_MAX)));
}

void LogElapsed(Flasher& flasher, const char* label, uint32_t sinceMs) {
    const uint32_t elapsed = platform::TickMs() - sinceMs;
    flasher.dialog.LogLine(label + std::to_string(elapsed) + kMilliseconds);
}

}  // namespace

HandshakeParameters DspHandshake(uint32_t deviceNumber) {
    HandshakeParameters p;
    p.addressedIdentify = Format(kDspAddressedIdentify, deviceNumber);
    p.plainIdentify = kDspPlainIdentify;
    p.notation = Notation::Decimal;
    p.identifyTimeoutMs = 1000;
    p.postIdentifyTimeoutMs = 2000;
    p.eraseCommand = kFlashErase;
    p.eraseTimeoutMs = 16000;
    p.eraseTimerPeriodMs = 50;
    p.postEraseTimeoutMs = 12000;
    p.startCommand = kFlashStart;
    p.afterHandshakeTimeoutMs = 2000;
    return p;
}

HandshakeParameters McuHandshake(uint32_t deviceNumber) {
    HandshakeParameters p;
    // The MCU bootloader takes its device number as one digit after ":mcu".
    p.addressedIdentify = Format(kMcuAddressedIdentify, static_cast<char>('0' + deviceNumber % 10));
    p.plainIdentify = kMcuPlainIdentify;
    p.notation = Notation::Hexadecimal;
    p.identifyTimeoutMs = 1000;
    p.postIdentifyTimeoutMs = 2000;
    p.eraseCommand = kFlashErase;
    p.eraseTimeoutMs = 12000;
    p.eraseTimerPeriodMs = 50;
    p.postEraseTimeoutMs = 8000;
    p.startCommand = kFlashStart;
    p.afterHandshakeTimeoutMs = 2000;
    return p;
}

HandshakeParameters ModuleHandshake(uint32_t deviceNumber) {
    HandshakeParameters p;
    p.addressedIdentify = Format(kModuleIdentify, deviceNumber);
    p.notation = Notation::Decimal;
    p.identifyTimeoutMs = 2000;
    p.eraseCommand = kModuleErase;
    p.eraseTimeoutMs = 8000;
    p.eraseTimerPeriodMs = 32;
    p.startCommand = kModuleStart;
    p.startTimeoutMs = 8000;
    return p;
}

HandshakeResult ParseIdentifyReply(const char* reply, Notation notation) {
    HandshakeResult result;
    const std::size_t length = std::strlen(reply);
    if (length < 2) return result;
    result.state = DecimalAt(reply + 2);
    if (notation == Notation::Decimal) {
        if (length >= 4) result.resumeLine = DecimalAt(reply + 4);
    } else if (length >= 8 && std::all_of(reply + 4, reply + 8, IsHexDigit)) {
        // A reply without a resume field ("ST1") resumes nowhere: reading the cleared
        // characters after it as digits would skip the whole image.
        int value = 0;
        for (int i = 4; i < 8; ++i) value = value * 16 + image::HexDigitValue(reply[i]);
        result.resumeLine = value;
    }
    return result;
}

IdentifyReading ReadIdentifyReply(const char* reply, std::size_t length, Notation notation) {
    if (length > 0 && StartsWith(reply, kStatePrefix)) {
        return {IdentifyReading::Identified, ParseIdentifyReply(reply, notation)};
    }
    if (notation == Notation::Decimal && StartsWith(reply, kGreeting)) {
        // The greeting comes first; the identification reply follows unasked. When both
        // arrived together, the reply is the line after the greeting.
        if (const char* next = std::strstr(reply, "\rST"); next != nullptr && length > 0) {
            return {IdentifyReading::Identified, ParseIdentifyReply(next + 1, notation)};
        }
        return {IdentifyReading::Greeting, {}};
    }
    return {};
}

std::optional<uint16_t> ParseSumReply(const char* reply, std::size_t length) {
    if (length < 7 || !StartsWith(reply, kSumReply)) return std::nullopt;
    uint32_t value = 0;
    for (int i = 3; i < 7; ++i) value = value * 16 + image::HexDigitValue(reply[i]);
    return static_cast<uint16_t>(value & 0xFFFFu);
}

HandshakeResult IdentifyBootloader(Flasher& flasher, const std::string& command,
                                   Notation notation) {
    char reply[SerialLink::kReplySize];
    for (int attempt = 0; attempt < kIdentifyAttempts; ++attempt) {
        std::memset(reply, 0, sizeof reply);
        const std::size_t length = flasher.link.TransactLine(command.c_str(), reply);
        const IdentifyReading reading = ReadIdentifyReply(reply, length, notation);
        if (reading.kind == IdentifyReading::Identified) {
            if (notation == Notation::Hexadecimal) {
                platform::DebugOutput(std::string("bootloader identification: ") + reply);
            }
            return reading.result;
        }
        if (reading.kind == IdentifyReading::Greeting) {
            std::memset(reply, 0, sizeof reply);
            const std::size_t next =
                flasher.link.ReadLine(reply, sizeof reply, flasher.job.replyTimeoutMs);
            if (next > 0 && StartsWith(reply, kStatePrefix)) {
                return ParseIdentifyReply(reply, notation);
            }
        }
        // A gone device answers no second attempt; the job reports it at once.
        if (flasher.link.DeviceLost()) break;
        platform::SleepMs(kIdentifyRetryWaitMs);
    }
    return {};
}

HandshakeResult RunHandshake(Flasher& flasher, const HandshakeParameters& p) {
    JobState& job = flasher.job;
    HandshakeResult result;
    for (int pass = 0; pass < kHandshakePasses && result.state < 3 && !flasher.link.DeviceLost();
         ++pass) {
        switch (result.state) {
            case 0:
                job.replyTimeoutMs = p.identifyTimeoutMs;
                result = IdentifyBootloader(flasher, p.addressedIdentify, p.notation);
                if (result.state == 0 && !p.plainIdentify.empty()) {
                    result = IdentifyBootloader(flasher, p.plainIdentify, p.notation);
                }
                if (p.postIdentifyTimeoutMs) job.replyTimeoutMs = *p.postIdentifyTimeoutMs;
                break;
            case 1:
                job.replyTimeoutMs = p.eraseTimeoutMs;
                if (flasher.link.ExpectReply(p.eraseCommand.c_str(), kErasedReply)) {
                    result.state = 2;
                    BeginErase(flasher, p.eraseTimerPeriodMs);
                }
                if (p.postEraseTimeoutMs) job.replyTimeoutMs = *p.postEraseTimeoutMs;
                break;
            case 2:
                if (p.startTimeoutMs) job.replyTimeoutMs = *p.startTimeoutMs;
                if (flasher.link.ExpectReply(p.startCommand.c_str(), kStartedReply)) {
                    result.state = 3;
                }
                break;
            default:  // a negative state: the bootloader is in no state we can lead on from
                break;
        }
    }
    if (p.afterHandshakeTimeoutMs) job.replyTimeoutMs = *p.afterHandshakeTimeoutMs;
    return result;
}

void BeginErase(Flasher& flasher, uint32_t timerPeriodMs) {
    flasher.dialog.LogLine(kErasing);
    flasher.dialog.SetProgressRange(0, 100);
    flasher.dialog.SetProgressPos(0);
    flasher.job.erasePercent = 0;
    flasher.job.eraseStartMs = platform::TickMs();
    flasher.dialog.StartTimer(EraseTimer, timerPeriodMs);
}

void EndErase(Flasher& flasher) {
    JobState& job = flasher.job;
    flasher.dialog.SetProgressPos(100);
    flasher.dialog.StopTimer(EraseTimer);
    flasher.dialog.SetProgressRange(0, ClampToInt(job.totalBlocks));
    flasher.dialog.SetProgressPos(0);
    flasher.dialog.LogLine(kErased);
    LogElapsed(flasher, kEraseTime, job.eraseStartMs);
    flasher.dialog.LogLine(kProgramming);
    job.percentText.Set("0%");
    job.programStartMs = platform::TickMs();
    flasher.dialog.StartTimer(ProgramTimer, 1000);
    job.progressPhase = ProgressPhase::Programming;
    job.writtenBlocks = 0;
}

void FinishRun(Flasher& flasher) {
    platform::SleepMs(1000);
    // Before the phase: the dialog's timer, seeing Finished, finds the outcome set.
    flasher.job.outcome.Set(outcome::Kind::Finished);
    flasher.job.progressPhase = ProgressPhase::Finished;
    LogElapsed(flasher, kReflashTime, flasher.job.eraseStartMs);
    platform::SleepMs(1000);
    flasher.dialog.StopTimer(ProgramTimer);
}

void ReportConnectFail(Flasher& flasher) {
    FailJob(flasher.job, outcome::Kind::NoAnswer);
    flasher.dialog.LogError(kConnectFail);
}

bool VerifyDeviceChecksum(Flasher& flasher, uint16_t expected) {
    char reply[SerialLink::kReplySize];
    bool replySeen = false;
    bool sumReplySeen = false;
    for (int attempt = 0; attempt < kVerifyAttempts && !flasher.link.DeviceLost(); ++attempt) {
        std::memset(reply, 0, sizeof reply);
        const std::size_t length = flasher.link.TransactLine(kSum, reply);
        if (length > 0) replySeen = true;
        if (const std::optional<uint16_t> value = ParseSumReply(reply, length)) {
            sumReplySeen = true;
            flasher.job.deviceChecksum = *value;
            flasher.job.deviceChecksumRead = true;
            if (*value == expected) return true;
        }
    }
    // A bootloader that answers, but never with a checksum, does not know "SUM": there is
    // nothing to compare, and it is let through.
    return replySeen && !sumReplySeen;
}

bool ExpectReplyRepeated(Flasher& flasher, const char* command, const char* expectedPrefix,
                         int attempts) {
    for (int i = 0; i < attempts && !flasher.link.DeviceLost(); ++i) {
        if (flasher.link.ExpectReply(command, expectedPrefix)) return true;
    }
    return false;
}

bool RunFinishExchange(Flasher& flasher) {
    return ExpectReplyRepeated(flasher, kFinish, kFinishReply, kFinishAttempts);
}

std::string PercentText(uint32_t writtenBlocks, uint32_t totalBlocks) {
    uint64_t percent = 0;
    if (totalBlocks != 0) {
        percent = std::min<uint64_t>(uint64_t{writtenBlocks} * 100 / totalBlocks, 100);
    }
    return std::to_string(percent) + "%";
}

void ReportWrittenBlock(Flasher& flasher, uint32_t blockNumber) {
    JobState& job = flasher.job;
    job.writtenBlocks = blockNumber;
    flasher.dialog.SetProgressPos(ClampToInt(blockNumber));
    job.writtenBlocksText.Set(std::to_string(blockNumber));
    job.percentText.Set(PercentText(blockNumber, job.totalBlocks));
}

}  // namespace kestrune
