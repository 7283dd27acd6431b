// Diagnostic output for a developer or field engineer (standard error), and the wire trace
// that goes to it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// One line to standard error, written whole, after the thread's label (if it has one).
void DebugOutput(std::string_view text);

// What this thread's diagnostic lines and wire trace name first, so that the lines of many
// lanes at once tell whose they are ("lane 3 /dev/ttyUSB2"); empty: nothing. A job thread
// (runs::JobThread) takes the label of the thread that starts it.
void SetDiagnosticLabel(std::string label);
const std::string& DiagnosticLabel();

// The wire trace is on when SERIAL_TRACE is set to a non-empty value other than "0":
// every command and reply, with a millisecond stamp, to the diagnostic output.
// A front end's --verbose turns it on as well, for the whole process.
bool WireTraceEnabled();
void EnableWireTrace();
void WireTrace(std::string_view direction, const void* bytes, std::size_t count);
// The bytes as the trace shows them: printable ASCII as is, CR as \r, LF as \n, a
// backslash doubled, every other byte as \xNN.
std::string EscapeBytes(const void* bytes, std::size_t count);

}  // namespace platform
