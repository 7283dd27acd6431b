// The request primitives of the main unit's numbered bootloader protocol, its handshake
// (identify, erase, start) and the device-sum check that every programming routine uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "image/SumReply.h"
#include "upgrader/job/Upgrader.h"

namespace upgrader {

inline constexpr std::size_t kReplySize = 64;
inline constexpr int kRequestAttempts = 5;
inline constexpr int kHandshakePasses = 5;
inline constexpr uint32_t kIdentifyTimeoutMs = 12000;
inline constexpr uint32_t kEraseTimeoutMs = 10000;
inline constexpr uint32_t kDspEraseTimerMs = 50;
inline constexpr uint32_t kMcuEraseTimerMs = 32;
inline constexpr int kNumberedVerifyCycles = 10;
inline constexpr int kNumberedVerifyReads = 5;

// Writes command (ended by its carriage return) and reads one reply line into reply
// (zeroed first, size bytes) within replyTimeoutMs. True when a reply came.
bool Exchange(Upgrader& upgrader, const std::string& command, char* reply, std::size_t size);

struct Status {
    int status = 0;  // 0: no "ST" reply in five attempts
    int number = 0;
};
// The status and number of a reply that begins with "ST": "ST3_0120" gives 3 and 120.
Status ParseStatus(const char* reply);
// Up to five exchanges; the first reply that begins with "ST" gives the status.
Status QueryStatus(Upgrader& upgrader, const std::string& command);
// Up to five exchanges, the command written again each time; true at the first reply
// that begins with expectedPrefix.
bool ExpectPrefix(Upgrader& upgrader, const std::string& command,
                  const std::string& expectedPrefix);

struct HandshakeResult {
    bool reached = false;  // programming may begin
    int resumeLine = 0;    // blocks up to this number are on the device already (0 after an erase)
};
// Identify, erase (BeginErase) and start for jobKind UpdateDsp or UpdateMcu. Leaves
// replyTimeoutMs at 8000 whatever happens; logs "connect fail" when not reached.
HandshakeResult RunHandshake(Upgrader& upgrader, JobKind kind);

// A resume point past the image's last block is not trusted: the device holds another
// image, or claims what it cannot hold, and a run that sent it nothing would end as
// "Update success" on a unit that was never updated. Such a run fails here (the dialog's
// timer then says so) with one log line that gives the device's number and totalBlocks
// ("lines" or "blocks": blocksName), and nothing more is sent; false tells the caller that
// the run ends. A resume point at the last block is a unit that holds every block: it
// resumes, with nothing left to send, as any resumed run does.
bool ResumePointTrusted(Upgrader& upgrader, int resumeLine, const char* blocksName);

// Asks the device for the sum of what it holds: cycles of "SUM", each followed by up to
// readsPerCycle reads of readTimeoutMs. Passed when a reply's sum equals expected; NoSum
// when the device answered but never with a sum (a device without the command, let
// through unconfirmed); Failed otherwise.
image::SumVerdict VerifyDeviceChecksum(Upgrader& upgrader, uint16_t expected, int cycles,
                                       int readsPerCycle, uint32_t readTimeoutMs);

// How a step of the run's end went: the last command, which makes the device start its
// firmware, and (legacy) the echo of its answer.
enum class EndStep {
    Answered,
    Unanswered,  // it went out on a port that kept working; a device may start at once
    PortFailed,  // a write was refused or the line went: the device may never have heard it
};

// ExpectPrefix for a step of the run's end. When the port failed under it, the run fails
// (outcome write-fail) with the line that says the device may not have got the end of the
// run, and false is returned; unanswered on a healthy port, the run goes on to its end.
bool EndStepReached(Upgrader& upgrader, const std::string& command,
                    const std::string& expectedPrefix);
// The same for a step whose fate is already known.
bool EndStepReached(Upgrader& upgrader, EndStep step);

// The block number as the data commands carry it: decimal, at least four digits.
std::string BlockNumberText(uint32_t number);

}  // namespace upgrader
