// The legacy MCU protocol: lower-case connect steps, then every block sent as it stands
// and answered with an acceptance ("SO", ":O") or a rejection ("Sr", ":r"). Replies are
// read with short polls (pollTimeoutMs, 10 ms) many times over, a silent stretch of them
// slept through as one wait. On a 9600-baud line a reply of a few bytes takes as long as a
// poll, so polls cut replies all the time: every read here joins the pieces of one reply
// up to its carriage return (PolledReplies), within the time of its polls, and judges
// only whole replies.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "upgrader/bootloader/NumberedProtocol.h"
#include "upgrader/job/Upgrader.h"
#include "upgrader/serial/Serial.h"

namespace upgrader {

inline constexpr int kLegacyReads = 50;
inline constexpr int kLegacyRepeats = 50;
inline constexpr int kLegacyLineAttempts = 53;
inline constexpr int kLegacyFinishAttempts = 50;
inline constexpr int kLegacyVerifyCycles = 56;
inline constexpr int kLegacyVerifyReads = 40;
inline constexpr std::size_t kLegacyLineBufferSize = kJoinedReplySize;
// The connect steps and the finish read into 256 bytes: a longer reply than a record's.
inline constexpr std::size_t kLegacyReplySize = kLongReplySize;
// A record sent again waits for the line to be quiet; a device that keeps talking is
// given at most this many quiet spans before the record goes anyway.
inline constexpr uint32_t kLegacyMostQuietSpans = 4;

// Up to three reply beginnings; an empty one stands for none.
using ReplyBeginnings = std::array<std::string_view, 3>;

// Writes command, then up to 50 polls for a reply that begins with one of accepted.
bool ExpectAnyOf(Upgrader& upgrader, const std::string& command, const ReplyBeginnings& accepted);
// ExpectAnyOf up to 50 times (about 25 s with no answer at all); each attempt is shown as
// a wait named shownAs, when one is given.
bool ExpectAnyOfRepeated(Upgrader& upgrader, const std::string& command,
                         const ReplyBeginnings& accepted, const std::string& shownAs = {});

// Sends one record (with its carriage return) up to 53 times, each followed by up to 50
// polls. True when it was accepted (writtenBlocks goes one up with the progress
// figures); false at once when it was rejected, or when no answer came. Before a record
// goes again the line must stay quiet for one attempt's polls, and what came meanwhile is
// dropped: the replies carry no record numbers, so a late answer would be taken for the
// next record's.
bool SendLegacyLine(Upgrader& upgrader, const std::string& record);

// How the finish ended.
enum class LegacyFinish {
    Answered,    // the device said "SV", and its echo went out
    Unanswered,  // no "SV" in all the attempts, on a port that kept working
    PortFailed,  // the echo or the "SV" could not be written, or the port went meanwhile
    // The device refused a record ("Sr", ":r"): an answer that came after its record's
    // time, so the device does not hold the image.
    Refused,
};

// "SV" up to 50 times, each followed by one poll (a reply in progress is read on without
// a new "SV"); a complete "SV" line from the device is echoed back to it. Answered once
// the echo went out; PortFailed when it could not be written, or when the port refused
// the "SV" or went meanwhile; Unanswered when the device never said "SV".
LegacyFinish FinishLegacy(Upgrader& upgrader);

// The MCU image (mcu_old.mot at imagePath) through the legacy protocol: the connect
// table, every block, the device's sum at the 23FFE line, "SV". The outcome is in
// progressPhase and the log.
void ProgramMcuImageLegacy(Upgrader& upgrader);

}  // namespace upgrader
