// Small services of the system: the program's own path, file attributes, debugger
// output, the wire trace and the end-of-run sound.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Full path of the running program (/proc/self/exe), empty if it cannot be read; or what
// an installed ProgramLocation says.
std::string ProgramPath();

// Where ProgramPath() comes from. The programs are where /proc/self/exe says; a test that
// puts "the program" (and the images beside it) in a folder of its own installs one of
// these (sim/Seams.h). Nothing we ship installs one.
class ProgramLocation {
public:
    virtual ~ProgramLocation() = default;
    virtual std::string Path() const = 0;
};
// nullptr: /proc/self/exe again. location must outlive its use.
void UseProgramLocation(const ProgramLocation* location);
// True when the file system has an entry of that name (a folder counts too).
bool FileAttributesExist(const std::string& path);

// Diagnostic output for a developer or field engineer (standard error).
void DebugOutput(std::string_view text);

// The wire trace is on when SERIAL_TRACE is set to a non-empty value other than "0":
// every command and reply, with a millisecond stamp, to the diagnostic output.
bool WireTraceEnabled();
void WireTrace(std::string_view direction, const void* bytes, std::size_t count);
// The bytes as the trace shows them: printable ASCII as is, CR as \r, LF as \n, a
// backslash doubled, every other byte as \xNN.
std::string EscapeBytes(const void* bytes, std::size_t count);

// Plays a sound asynchronously; plays nothing where there is no sound. The Windows name
// "C:\WINDOWS\Media\tada.wav" is the desktop's "complete" event sound.
void PlaySoundAsync(const std::string& name);
// How often PlaySoundAsync was asked (tests observe the end sound through it).
unsigned SoundRequests();

}  // namespace platform
