// The running program's own path: the dialog programs find their images beside it.
#pragma once

#include <string>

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

}  // namespace platform
