// Motorola S-records (S1, S2, S3 data; S7, S8, S9 end) into the conversion window.
#pragma once

#include <cstdint>
#include <cstdio>

#include "hexbin/ConversionWindow.h"

namespace hexbin {

// Reads input from its current line to the first S7, S8 or S9 record (or the end of the
// input) and places every data record relative to the start address in addressText (its
// first eight hexadecimal digits), modulo 2^32. Prints the two header lines to console
// and returns the window's end mark. Bad lines and records outside the window are passed
// over in silence.
int32_t ConvertMotorola(std::FILE* input, const char* addressText, ConversionWindow& window,
                        std::FILE* console);

}  // namespace hexbin
