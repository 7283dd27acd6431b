// hexbin: Intel extended hex or Motorola S-records to a flat binary of at most 256 K bytes.
//
//   hexbin [input [output [format [address]]]]
//
// Whatever the arguments leave out is asked on the console, each question with its
// default in brackets.
#include "hexbin/ConverterRun.h"

int main(int argc, char** argv) {
    return hexbin::RunConverter(argc - 1, argv + 1, hexbin::RunEnvironment{});
}
