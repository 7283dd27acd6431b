/*
 * Builds diagnostic lines and sends them to standard error. WireTrace puts a tick stamp and a
 * direction before the bytes, which EscapeBytes makes printable, and passes the line to
 * DebugOutput, which adds the calling thread's label. WireTrace does not ask WireTraceEnabled
 * itself; that test is left to its callers.
 */
#include "platform/Diagnostics.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/Clock.h"
#include "platform/Terminal.h"

namespace platform {

namespace {

// One copy per thread, so it needs no lock, and a new thread starts with an empty label.
thread_local std::string label;

}  // namespace

void SetDiagnosticLabel(std::string text) {
    label = std::move(text);
}

const std::string& DiagnosticLabel() {
    return label;
}

void DebugOutput(std::string_view text) {
    // One write per line, so that lines from several threads never interleave.
    std::string line = label.empty() ? std::string() : label + ": ";
    line.append(text);
    // Text that already ends in a newline gets no second one; empty text without a label still
    // gives a blank line.
    if (line.empty() || line.back() != '\n') {
        line.push_back('\n');
    }
    WriteStream(2, line.data(), line.size());
}

namespace {
std::atomic<bool> traceAsked{false};
}  // namespace

void EnableWireTrace() {
    traceAsked = true;
}

bool WireTraceEnabled() {
    // The flag is never cleared here, so once set it wins even over SERIAL_TRACE=0.
    if (traceAsked.load()) return true;
    const char* value = std::getenv("SERIAL_TRACE");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

std::string EscapeBytes(const void* bytes, std::size_t count) {
    std::string out;
    out.reserve(count);
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char c = p[i];
        switch (c) {
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            // Doubling keeps the output unambiguous: a backslash followed by the letter r cannot
            // be mistaken for a carriage return.
            case '\\':
                out += "\\\\";
                break;
            default:
                if (c >= 0x20 && c < 0x7f) {
                    out.push_back(static_cast<char>(c));
                } else {
                    // Exactly a backslash, an x, two digits and the terminator; the unsigned char
                    // above keeps byte 0xFF from being sign-extended to more digits.
                    char hex[5];
                    std::snprintf(hex, sizeof hex, "\\x%02X", c);
                    out += hex;
                }
        }
    }
    return out;
}

void WireTrace(std::string_view direction, const void* bytes, std::size_t count) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%10u ", TickMs());
    std::string line = stamp;
    line.append(direction);
    line += ' ';
    line += EscapeBytes(bytes, count);
    DebugOutput(line);
}

}  // namespace platform
