// Intel extended hex (record types 00, 01 and 02) into the conversion window.
#pragma once

#include <cstdint>
#include <cstdio>

#include "hexbin/ConversionWindow.h"

namespace hexbin {

// Reads input from its current line to the first end-of-file record (or the end of the
// input) and places every data record relative to the CODE segment in addressText (its
// first four hexadecimal digits). Prints the two header lines to console and returns the
// window's end mark. Bad lines and records outside the window are passed over in silence.
int32_t ConvertIntel(std::FILE* input, const char* addressText, ConversionWindow& window,
                     std::FILE* console);

}  // namespace hexbin
