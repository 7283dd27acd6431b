// Simulated inverters for the front ends' process tests: each with its bootloader on a
// pseudo-terminal of its own, and an image folder to flash it from.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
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

// The faults of the simulated bootloaders that the failure tables use.
inline sim::BootloaderOptions Silent() {
    sim::BootloaderOptions options;
    options.silent = true;
    return options;
}
inline sim::BootloaderOptions DropsAck(int line) {
    sim::BootloaderOptions options;
    options.dropAckLine = line;
    return options;
}
inline sim::BootloaderOptions WrongSum() {
    sim::BootloaderOptions options;
    options.wrongSum = true;
    return options;
}

// The ways an image cannot be flashed, and the sound one.
enum class ImageTrouble { None, Missing, Empty, Folder, Damaged, Pipe };

// Puts the image at folder/name as trouble says: sound (its text), not there, empty, a
// folder of that name, damaged (its text), or a pipe nobody writes to. Returns its path.
inline std::string PutImage(const TempFolder& folder, const std::string& name, ImageTrouble trouble,
                            const std::string& sound, const std::string& damaged) {
    const std::string path = folder.Path() + "/" + name;
    switch (trouble) {
        case ImageTrouble::None:
            folder.Write(name, sound);
            break;
        case ImageTrouble::Missing:
            break;
        case ImageTrouble::Empty:
            folder.Write(name, "");
            break;
        case ImageTrouble::Folder:
            std::filesystem::create_directory(path);
            break;
        case ImageTrouble::Damaged:
            folder.Write(name, damaged);
            break;
        case ImageTrouble::Pipe:
            mkfifo(path.c_str(), 0600);
            break;
    }
    return path;
}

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
