// What the bootloader's replies say: its state and resume line in an identification reply
// (a greeting first, or with it), and its sum in the reply to "SUM".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kestrune {

// How a bootloader writes line numbers: decimal for DSP and modules, hexadecimal for MCU.
enum class Notation { Decimal, Hexadecimal };

struct HandshakeResult {
    int state = 0;       // 0 none, 1 identified, 2 erased, 3 or more: programming may begin
    int resumeLine = 0;  // lines up to this number are on the device already (0 after an erase)
};

// Reads state and resume line from an identification reply (which begins with "ST").
HandshakeResult ParseIdentifyReply(const char* reply, Notation notation);

// What one reply line to an identification command says. reply is what the exchange left
// in the destination (NUL-terminated), length what it returned (0: no line).
struct IdentifyReading {
    enum Kind {
        Identified,  // result holds state and resume line
        Greeting,    // the bootloader greeted first: its identification is the next line
        Other,       // no identification: the attempt failed
    };
    Kind kind = Other;
    HandshakeResult result;
};
IdentifyReading ReadIdentifyReply(const char* reply, std::size_t length, Notation notation);

// The device's checksum in a reply line to "SUM" (image::ParseSumReply): "SUM" and four
// hexadecimal digits anywhere in it once noise is dropped. Nothing for any other line.
std::optional<uint16_t> ParseSumReply(const char* reply, std::size_t length);

}  // namespace kestrune
