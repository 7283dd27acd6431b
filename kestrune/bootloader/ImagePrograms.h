// The programming routines of the three image kinds. Each runs on the job thread with the
// port open and the image at job.imagePath, and reports every step in the log.
#pragma once

#include <cstdint>
#include <string>

#include "kestrune/job/Flasher.h"

namespace kestrune {

// dsp.hex: decimal line numbers, the device checksum verified before the line at 7FFE.
void ProgramDsp(Flasher& flasher);
// mcu.hex: hexadecimal line numbers, verified after the last line ("CHKS" / "CHKF").
void ProgramMcu(Flasher& flasher);
// A module's S2 image: records outside 0xC000..0x13FFF, verified before the 1BFFF record.
void ProgramModule(Flasher& flasher);

// Number of records that ProgramModule would send from the image at path.
uint32_t CountModuleBlocks(const std::string& path);

}  // namespace kestrune
