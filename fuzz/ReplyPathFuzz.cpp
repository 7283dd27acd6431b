// kestrune's reply path: received bytes in arbitrary chunks through the ring and the
// carriage-return search into a reply line, then the identification and "SUM" readings of
// that line, each against a plain reading of the same bytes.
//
// Input: one byte choosing the destination size, then a script of steps. A step byte's low
// 7 bits give a chunk length (that many bytes follow and arrive), 127 instead means a
// command write began (the ring is emptied); with the top bit clear the job takes what the
// ring holds after the step, with it set the job is slow and more bytes pile up first.
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "kestrune/bootloader/IdentifyReply.h"
#include "kestrune/serial/LineCollector.h"
#include "kestrune/serial/ReceiveBuffer.h"

namespace {

using fuzz::Check;
using kestrune::IdentifyReading;
using kestrune::Notation;

constexpr size_t kRingHolds = kestrune::ReceiveBuffer::kSize - 1;
constexpr size_t kDestinationSizes[] = {512, 256, 16, 1};

// A byte no reply holds: NUL, a control byte other than CR and LF, DEL and above.
bool IsReferenceNoise(unsigned char byte) {
    return byte != '\r' && byte != '\n' && (byte < 0x20 || byte >= 0x7F);
}

// The line as the job should see it, from the bytes in the order they came.
struct ReferenceLine {
    explicit ReferenceLine(size_t destinationSize) : capacity(destinationSize - 1) {}

    void Arrive(const std::string& bytes) {
        pending += bytes;
        // The ring keeps the newest bytes when the job falls behind.
        if (pending.size() > kRingHolds) pending.erase(0, pending.size() - kRingHolds);
    }
    void Drop() { pending.clear(); }
    void Take() {
        std::string chunk = pending;
        pending.clear();
        if (result) return;
        // Noise (NUL, control bytes but CR and LF, DEL and up) is no part of a reply,
        // wherever it stands and in whatever chunks it comes; nor is a line feed before
        // the reply begins.
        std::string kept;
        for (const char c : chunk) {
            const auto byte = static_cast<unsigned char>(c);
            const bool begun = !stored.empty() || overflowed || !kept.empty();
            if (IsReferenceNoise(byte) || (!begun && byte == '\n')) continue;
            kept.push_back(c);
        }
        chunk = kept;
        if (chunk.empty()) return;
        const size_t cr = chunk.rfind('\r');
        if (cr == std::string::npos) {
            stored += chunk;
            if (stored.size() > capacity) {
                overflowed = true;
                stored.resize(capacity);
            }
            return;
        }
        const std::string whole = stored + chunk.substr(0, cr);
        result = overflowed || whole.size() > capacity ? std::string() : whole;
    }

    size_t capacity;
    std::string pending;
    std::string stored;
    bool overflowed = false;
    std::optional<std::string> result;
};

// strtol's reading, held to int: blanks, a sign, digits.
int ReferenceDecimal(const std::string& text, size_t from) {
    size_t i = from;
    while (i < text.size() && std::strchr(" \t\n\v\f\r", text[i]) != nullptr && text[i] != '\0') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 35;
}

kestrune::HandshakeResult ReferenceParse(const std::string& text, Notation notation) {
    kestrune::HandshakeResult r;
    if (text.size() < 2) return r;
    r.state = ReferenceDecimal(text, 2);
    if (notation == Notation::Decimal) {
        if (text.size() >= 4) r.resumeLine = ReferenceDecimal(text, 4);
    } else if (text.size() >= 8) {
        int value = 0;
        for (size_t i = 4; i < 8; ++i) {
            if (HexValue(text[i]) > 15) return r;  // no resume field
            value = value * 16 + HexValue(text[i]);
        }
        r.resumeLine = value;
    }
    return r;
}

void CheckIdentification(const char* reply, size_t length, Notation notation) {
    const std::string text(reply);  // the readings see the line as a C string
    IdentifyReading want;
    if (length > 0 && text.rfind("ST", 0) == 0) {
        want = {IdentifyReading::Identified, ReferenceParse(text, notation)};
    } else if (notation == Notation::Decimal && text.rfind("YSJ", 0) == 0) {
        // The reply after the greeting, in the same line: the first line after a carriage
        // return that begins with "ST" once its noise (and a line feed) is dropped; the
        // whole line counts, zero bytes and all.
        want = IdentifyReading{IdentifyReading::Greeting, {}};
        const std::string line(reply, length);
        for (size_t cr = line.find('\r'); cr != std::string::npos; cr = line.find('\r', cr + 1)) {
            size_t at = cr + 1;
            while (at < line.size() &&
                   (IsReferenceNoise(static_cast<unsigned char>(line[at])) || line[at] == '\n')) {
                ++at;
            }
            if (line.compare(at, 2, "ST") == 0) {
                want = {IdentifyReading::Identified, ReferenceParse(line.substr(at).c_str(), notation)};
                break;
            }
        }
    }
    const IdentifyReading got = kestrune::ReadIdentifyReply(reply, length, notation);
    Check(got.kind == want.kind, "identification: kind of reply");
    Check(got.result.state == want.result.state, "identification: state");
    Check(got.result.resumeLine == want.result.resumeLine, "identification: resume line");
}

void CheckSum(const char* reply, size_t length) {
    // The first "SUM" with four hexadecimal digits after it, the noise bytes left out.
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(reply[i]);
        if (byte == '\r' || byte == '\n' || (byte >= 0x20 && byte < 0x7F)) text.push_back(reply[i]);
    }
    std::optional<uint16_t> want;
    for (size_t at = 0; !want && at + 7 <= text.size(); ++at) {
        if (text.compare(at, 3, "SUM") != 0) continue;
        unsigned value = 0;
        bool digits = true;
        for (size_t i = at + 3; i < at + 7; ++i) {
            digits = digits && std::isxdigit(static_cast<unsigned char>(text[i]));
            value = value * 16 + static_cast<unsigned>(HexValue(text[i]));
        }
        if (digits) want = static_cast<uint16_t>(value);
    }
    Check(kestrune::ParseSumReply(reply, length) == want, "SUM reply");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t destinationSize = kDestinationSizes[data[0] % 4];
    // The destination in a block of exactly its size: a byte stored past it is caught.
    auto destination = std::make_unique<char[]>(destinationSize);
    std::memset(destination.get(), 'x', destinationSize);

    kestrune::ReceiveBuffer ring;
    kestrune::LineCollector line(destination.get(), destinationSize);
    ReferenceLine reference(destinationSize);
    std::optional<size_t> result;
    uint8_t chunk[kestrune::ReceiveBuffer::kSize];

    auto take = [&] {
        const size_t count = ring.TakeAll(chunk, sizeof chunk);
        Check(count <= kRingHolds, "the ring gave more than it holds");
        Check(count == reference.pending.size() &&
                  std::memcmp(chunk, reference.pending.data(), count) == 0,
              "the ring gave other bytes than arrived");
        result = line.AddChunk(chunk, count);
        reference.Take();
    };

    size_t at = 1;
    while (at < size && !result) {
        const uint8_t step = data[at++];
        const size_t length = step & 0x7F;
        if (length == 0x7F) {
            ring.Reset();
            reference.Drop();
        } else {
            const size_t count = std::min(length, size - at);
            ring.Append(data + at, count);
            reference.Arrive(std::string(reinterpret_cast<const char*>(data + at), count));
            at += count;
        }
        if ((step & 0x80) == 0) take();
    }
    if (!result) take();

    Check(result.has_value() == reference.result.has_value(), "line ended at another chunk");
    if (result) {
        Check(*result < destinationSize, "line longer than its destination");
        Check(*result == reference.result->size(), "line length");
        Check(std::memcmp(destination.get(), reference.result->data(), *result) == 0, "line bytes");
    }
    const size_t length = result.value_or(0);
    // Whatever came, the destination holds a terminated text.
    Check(std::memchr(destination.get(), '\0', destinationSize) != nullptr, "destination not terminated");
    if (length > 0) Check(destination[length] == '\0', "line not terminated at its length");

    CheckIdentification(destination.get(), length, Notation::Decimal);
    CheckIdentification(destination.get(), length, Notation::Hexadecimal);
    CheckSum(destination.get(), length);
    return 0;
}
