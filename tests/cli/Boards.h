// Simulated inverters for the front ends' process tests: each with its bootloader on a
// pseudo-terminal of its own, and an image folder to flash it from.
#pragma once

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/Bootloaders.h"
#include "sim/DemoImage.h"
#include "sim/ImageReport.h"
#include "sim/Inverter.h"
#include "sim/Simulator.h"
#include "tests/cli/CliProcess.h"

namespace cli_test {

inline constexpr const char* kTestTimeScale = "20";

class TempFolder {
public:
    TempFolder() {
        char name[] = "/tmp/cli-images-XXXXXX";
        path_ = mkdtemp(name);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path_; }
    std::string Write(const std::string& name, const std::string& text) const {
        const std::string file = path_ + "/" + name;
        sim::demo::WriteTextFile(file, text);
        return file;
    }

private:
    std::string path_;
};

// One inverter with a DSP bootloader behind a pty.
struct Board {
    explicit Board(sim::BootloaderOptions options = {}, sim::Inverter::Options inverterOptions = {},
                   sim::BootloaderKind kind = sim::BootloaderKind::Dsp)
        : bootloader(std::make_shared<sim::Bootloader>(kind, std::move(options))),
          inverter(std::make_shared<sim::Inverter>(inverterOptions, bootloader)),
          sim(inverter) {}

    bool Holds(const std::string& imagePath) const {
        return sim::CompareWithImage(bootloader->StoredLines(), imagePath) == sim::kHoldsImage;
    }

    std::shared_ptr<sim::Bootloader> bootloader;
    std::shared_ptr<sim::Inverter> inverter;
    sim::Simulator sim;
};

// The line settings on a device, as any program opening it next would find them.
inline termios LineSettings(const std::string& device) {
    termios settings{};
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        tcgetattr(fd, &settings);
        close(fd);
    }
    return settings;
}

}  // namespace cli_test
