// kestrune-demo-images FOLDER [DATA_LINES]: writes a made-up dsp.hex and mcu.hex into
// FOLDER, so that the flasher can be shown on the simulator without real firmware.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/DemoImage.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s FOLDER [DATA_LINES]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    unsigned long lines = 1200;
    if (argc == 3) {
        char* end = nullptr;
        // strtoul reports overflow only through errno and never resets it, so an old value has to
        // be cleared first.
        errno = 0;
        lines = std::strtoul(argv[2], &end, 10);
        // An end still at the start means no digits were read, and a character left at end rejects
        // input such as "12x". A sign is accepted by strtoul, so "-5" wraps round to a huge value
        // and is caught by the upper limit.
        if (errno != 0 || end == argv[2] || *end != '\0' || lines == 0 || lines > 100000) {
            std::fprintf(stderr, "%s: DATA_LINES must be a number from 1 to 100000, not \"%s\"\n",
                         argv[0], argv[2]);
            return 2;
        }
    }
    const auto count = static_cast<uint32_t>(lines);
    // Both texts are built before the first write. If mcu.hex then fails, dsp.hex is already in
    // the folder.
    for (const auto& [name, text] :
         {std::pair{std::string("dsp.hex"), sim::demo::DspImageText(count)},
          std::pair{std::string("mcu.hex"), sim::demo::McuImageText(count)}}) {
        const std::string path = folder + "/" + name;
        if (!sim::demo::WriteTextFile(path, text)) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
            return 1;
        }
    }
    return 0;
}
