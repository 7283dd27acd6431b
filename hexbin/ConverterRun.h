// One run of the converter: banner, arguments, questions, files, one conversion, output.
#pragma once

#include <cstdint>
#include <cstdio>

namespace hexbin {

inline constexpr int kExitCompleted = 0;
inline constexpr int kExitFailed = 1;

// Obtains the zero-filled conversion window (kWindowSize bytes), or nullptr.
uint8_t* ObtainWindow();
void ReleaseWindow(uint8_t* bytes);

// Where a run talks and gets its memory. The program uses the defaults; tests put in
// streams of their own and a window source that fails.
struct RunEnvironment {
    std::FILE* keyboard = stdin;
    std::FILE* console = stdout;
    uint8_t* (*obtainWindow)() = ObtainWindow;
    void (*releaseWindow)(uint8_t*) = ReleaseWindow;
};

// Runs the converter with the positional arguments args[0] .. args[argCount - 1] (the
// program name not among them) and returns the exit status: kExitCompleted after a
// conversion whose output file was written whole, kExitFailed after every failure end.
int RunConverter(int argCount, const char* const* args, const RunEnvironment& environment);

}  // namespace hexbin
