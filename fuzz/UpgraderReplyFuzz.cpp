// vexa-upgrader's reply path on a real pseudo-terminal: bytes arrive in arbitrary chunks,
// SerialPort::ReadLine polls them into lines (line noise dropped wherever it stands),
// QueryStatus's reading takes "ST" lines apart, and the legacy joining buffer puts together
// the pieces of a reply that a poll cut. Each result is held against a plain reading of the
// same bytes.
//
// Input: a script of steps. A step byte with the top bit clear brings a chunk of its low
// 7 bits' length (that many bytes follow); with it set it is one poll, into a buffer of
// 64, 256 or 2 bytes by its low bits.
#include <sys/ioctl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "image/ReplyNoise.h"
#include "sim/Seams.h"
#include "tests/platform/PtyPair.h"
#include "upgrader/bootloader/LegacyMcu.h"
#include "upgrader/bootloader/NumberedProtocol.h"
#include "upgrader/serial/Serial.h"

namespace {

using fuzz::Check;

// Polls wait 10 clock milliseconds, as the legacy protocol does; on this clock that is
// 10 real microseconds, so a poll that finds nothing costs little.
constexpr uint32_t kPollMs = 10;
constexpr unsigned kTimeScale = 1000;
// The line discipline holds 4 K bytes; a script never brings more than this.
constexpr size_t kMostBytes = 2048;
constexpr size_t kPollSizes[] = {64, 256, 2, 64};

struct Line {
    PtyPair pty;
    upgrader::SerialPort port;
    bool ok = false;
    Line() { ok = pty.Ok() && port.Open(pty.Path(), 9600); }
};

Line& TheLine() {
    static Line* line = new Line;  // one line for the whole run, never torn down
    return *line;
}

size_t Queued(int fd) {
    int count = 0;
    Check(ioctl(fd, FIONREAD, &count) == 0, "FIONREAD on the pty");
    return static_cast<size_t>(count);
}

// The bytes arrive: written to the master and waited for until the line discipline holds
// them all, so that what a poll finds does not depend on the kernel's pace. libFuzzer's
// alarm interrupts writes now and then; a write that still lost bytes, or bytes that never
// reach the line, is a finding with its words and not a hang.
void Arrive(Line& line, const uint8_t* bytes, size_t count) {
    const size_t before = Queued(line.pty.Kept());
    Check(line.pty.Send(std::string(reinterpret_cast<const char*>(bytes), count)),
          "the pty master refused the bytes");
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Queued(line.pty.Kept()) < before + count) {
        Check(std::chrono::steady_clock::now() < giveUp,
              "bytes written to the pty master never reached the line");
    }
}

int ReferenceDecimal(const std::string& text, size_t from) {
    int value = 0;
    for (size_t i = from; i < text.size() && i < from + 9 && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// What QueryStatus makes of one exchange's reply.
void CheckStatus(const char* reply, int length) {
    if (length <= 0 || std::strncmp(reply, "ST", 2) != 0) return;
    const std::string text(reply);
    const upgrader::Status got = upgrader::ParseStatus(reply);
    Check(got.status == ReferenceDecimal(text, 2), "status of an ST reply");
    Check(got.number == (text.size() > 4 ? ReferenceDecimal(text, 4) : 0), "number of an ST reply");
}

// What a read stores of the bytes it took: nothing before the line begins (noise, a line
// feed), no noise within it.
std::string Stored(const std::string& taken) {
    std::string stored;
    for (const char c : image::DropLeadingNoise(taken)) {
        if (!image::IsLineNoise(static_cast<unsigned char>(c))) stored.push_back(c);
    }
    return stored;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sim::SetTimeScale(kTimeScale);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Line& line = TheLine();
    Check(line.ok, "the port did not open on the pty");
    line.port.PurgeInput();
    while (Queued(line.pty.Kept()) > 0) line.port.PurgeInput();

    std::string pending;  // arrived and not yet taken by a poll, in order
    size_t brought = 0;
    upgrader::JoiningBuffer joined;
    std::string piecesSinceLine;  // the legacy reading: pieces since the last whole line

    size_t at = 0;
    while (at < size) {
        const uint8_t step = data[at++];
        if ((step & 0x80) == 0) {
            const size_t count = std::min({static_cast<size_t>(step), size - at, kMostBytes - brought});
            if (count > 0) Arrive(line, data + at, count);
            pending.append(reinterpret_cast<const char*>(data + at), count);
            brought += count;
            at += count;
            continue;
        }

        const size_t bufferSize = kPollSizes[step & 3];
        auto buffer = std::make_unique<char[]>(bufferSize);  // a byte past it is caught
        const int length = line.port.ReadLine(buffer.get(), bufferSize, kPollMs);
        Check(buffer[bufferSize - 1] == '\0', "a poll's buffer does not end in a zero byte");

        // The line up to and including its carriage return, if one has come; a poll that
        // times out has taken all there was (unless the clock ran out first, when it has
        // taken less and the kernel still holds the rest).
        const size_t cr = pending.find('\r');
        std::string taken;
        // Line noise is not stored, nor a line feed before the line.
        if (length >= 0) {
            Check(cr != std::string::npos, "a line without its carriage return");
            taken = pending.substr(0, cr + 1);
            const std::string stored = Stored(taken);
            const size_t kept = std::min(stored.size(), bufferSize - 1);
            Check(static_cast<size_t>(length) == kept, "length of a line");
            Check(std::memcmp(buffer.get(), stored.data(), kept) == 0, "bytes of a line");
        } else {
            const size_t left = Queued(line.pty.Kept());
            Check(left <= pending.size(), "the kernel holds more than arrived");
            taken = pending.substr(0, pending.size() - left);
            Check(taken.find('\r') == std::string::npos, "a poll timed out past a carriage return");
            const std::string stored = Stored(taken);
            const size_t kept = std::min(stored.size(), bufferSize - 1);
            Check(std::memcmp(buffer.get(), stored.data(), kept) == 0 &&
                      std::strlen(buffer.get()) <= kept,
                  "the partial line a timed-out poll keeps");
        }
        pending.erase(0, taken.size());

        CheckStatus(buffer.get(), length);

        // The legacy joining, as SendLegacyLine does it with its 64-byte pieces.
        if (bufferSize != upgrader::kLegacyLineBufferSize) continue;
        if (length <= 0) {
            const std::string_view piece(buffer.get(), strnlen(buffer.get(), bufferSize));
            joined.AddPiece(piece);
            piecesSinceLine.append(piece);
        } else {
            const std::string whole(buffer.get(), static_cast<size_t>(length));
            const std::optional<std::string> reply = joined.Complete(whole);
            const std::string want = piecesSinceLine + whole;
            piecesSinceLine.clear();
            if (want.size() <= upgrader::JoiningBuffer::kCapacity) {
                Check(reply == want, "a joined reply");
            } else {
                Check(!reply, "a joined reply longer than the reply buffer");
            }
            Check(joined.Empty(), "the joining buffer kept something after a whole line");
        }
    }
    return 0;
}
