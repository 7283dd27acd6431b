// hexbin: Intel extended hex or Motorola S-records to a flat binary of at most 256 K bytes.
//
//   hexbin [input [output [format [address]]]]
//
// Whatever the arguments leave out is asked on the console, each question with its
// default in brackets.
#include <cstdio>
#include <cstring>

#include "hexbin/ConverterRun.h"

namespace {

constexpr const char* kUsage =
    "usage: hexbin [INPUT [OUTPUT [FORMAT [ADDRESS]]]]\n"
    "\n"
    "Converts an Intel extended hex file (records 00, 01, 02) or a Motorola S1/S2/S3\n"
    "file into a flat binary of at most 256 K bytes. Whatever the arguments leave out\n"
    "is asked on the console, each question with its default in brackets.\n"
    "\n"
    "  INPUT    the hex file to read\n"
    "  OUTPUT   the binary file to write (default: INPUT up to its first period,\n"
    "           + .BIN)\n"
    "  FORMAT   I(ntel) or M(otorola); only the first letter counts (default I)\n"
    "  ADDRESS  hexadecimal base of the window: the CODE segment for Intel (default\n"
    "           0000), the start address for Motorola (default 00000000)\n"
    "\n"
    "The output runs from the base to the highest byte any record reaches; gaps are\n"
    "0x00, records outside the 256 K window are skipped. A file named like an option\n"
    "is given with its folder: hexbin ./--help\n"
    "\n"
    "Exit status: 0 after a completed conversion, 1 after any error.\n";
constexpr const char* kVersion = "hexbin 2.2 (Halcyra Extended Hex to Binary converter)\n";

}  // namespace

int main(int argc, char** argv) {
    // A new user's first try; a file of such a name is still reached as ./--help.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return hexbin::kExitCompleted;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs(kVersion, stdout);
            return hexbin::kExitCompleted;
        }
    }
    return hexbin::RunConverter(argc - 1, argv + 1, hexbin::RunEnvironment{});
}
