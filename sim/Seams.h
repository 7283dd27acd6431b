// What tests, benchmarks and the simulator put in place of the machine's own: a clock that
// runs faster than real time (or stands near its wrap), and the program's path (so that
// "the images beside the program" are a test's own folder). They reach the programs' code
// through platform's interfaces (platform::TimeBase, platform::ProgramLocation); what we
// ship never links this.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

// From now on one millisecond of the clock passes in 1/factor real milliseconds, and
// every sleep and wait of the platform layer, and the simulator's own timing, shrink
// alike. The clock stays continuous across a change, so a running wait never sees time go
// backwards. Call before the test starts threads of its own (1: real time).
void SetTimeScale(unsigned factor);
unsigned TimeScale();
// TickMs() gives offsetMs more from this call on (modulo 2^32): a test of the wrap puts
// the counter just before it.
void SetTickOffset(uint32_t offsetMs);

// From this call on platform::ProgramPath() gives path (empty: the real one again).
void SetProgramPath(const std::string& path);

}  // namespace sim
