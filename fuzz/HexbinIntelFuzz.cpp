// hexbin's Intel conversion on any bytes and any address text, against the reference.
#include "fuzz/HexbinHarness.h"
#include "hexbin/ConvertIntel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunConversionCase(data, size, hexbin::ConvertIntel, fuzz::ReferenceIntel);
}
