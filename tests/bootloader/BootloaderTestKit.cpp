/*
 * Builds small record images whose contents follow from line number or address alone, and sets up
 * one flasher against one simulated bootloader. A test writes an image to a folder, runs a job on
 * a Target, then compares Log and Held with what Expand and Lines give. The test and the simulated
 * inverter share one bootloader object, so what the job sends can be read back from it afterwards.
 */
#include "tests/bootloader/BootloaderTestKit.h"

namespace kestrune::testing {

// The end record wins over addressLine, and addressLine over verifyLine. A verifyLine of 0 matches
// nothing because lines count from 1.
std::vector<std::string> IntelImage(int lines, int verifyLine, int addressLine) {
    std::vector<std::string> image;
    for (int i = 1; i <= lines; ++i) {
        if (i == lines) {
            image.push_back(":00000001FF");
        } else if (i == addressLine) {
            image.push_back(IntelRecord(0, 4, {0x00, 0x01}));
        } else if (i == verifyLine) {
            image.push_back(IntelRecord(0x7FFE, 0, {0x12, 0x34}));
        } else {
            std::vector<uint8_t> data(16);
            for (std::size_t k = 0; k < data.size(); ++k) {
                data[k] = static_cast<uint8_t>(i * 7 + static_cast<int>(k) * 13);
            }
            image.push_back(IntelRecord(static_cast<uint32_t>(i * 16) & 0xFFF0u, 0, data));
        }
    }
    return image;
}

std::vector<std::string> ModuleImage(const std::vector<uint32_t>& addresses) {
    std::vector<std::string> image{"S00600004844521B"};
    for (uint32_t address : addresses) {
        std::vector<uint8_t> data(16);
        for (std::size_t k = 0; k < data.size(); ++k) {
            data[k] = static_cast<uint8_t>(address + k * 5);
        }
        image.push_back(S2Record(address, data));
    }
    image.push_back("S804000000FB");
    return image;
}

std::shared_ptr<sim::Device> InverterWith(std::shared_ptr<sim::Bootloader> bootloader) {
    if (bootloader->Kind() == sim::BootloaderKind::Mcu) {
        sim::Inverter::Options options;
        options.rateAfterBaud192 = 9600;
        return std::make_shared<sim::Inverter>(options, std::move(bootloader));
    }
    return std::make_shared<sim::Inverter>(sim::Inverter::Options{}, std::move(bootloader));
}

// The bootloader member is declared before rig, so it is already set when InverterWith copies the
// pointer.
Target::Target(std::shared_ptr<sim::Bootloader> bootloaderIn, JobKind kind)
    : bootloader(std::move(bootloaderIn)), rig(InverterWith(bootloader)) {
    rig.dialog.SetBaudIndex(1);
    rig.dialog.SetNegotiate(true);
    rig.job.jobKind = kind;
}

std::vector<std::string> Target::Log() const {
    std::vector<std::string> log = rig.dialog.Log();
    return {log.rbegin(), log.rend()};
}

std::vector<std::string> Target::Held() const {
    std::vector<std::string> held;
    for (const auto& [number, line] : bootloader->StoredLines()) {
        // A gap shows as "<missing>" in its place, so that a comparison points at it.
        while (static_cast<int>(held.size()) + 1 < number) held.push_back("<missing>");
        held.push_back(line);
    }
    return held;
}

// Cuts the path into pieces of 50 characters, three at most, last piece first: 120 characters come
// back as 20, 50, 50. Anything past 150 is dropped.
std::vector<std::string> PathLines(const std::string& path) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < path.size() && pieces.size() < 3; at += 50) {
        pieces.push_back(path.substr(at, 50));
    }
    if (pieces.empty()) pieces.push_back("");
    return {pieces.rbegin(), pieces.rend()};
}

std::vector<std::string> Expand(const std::vector<std::string>& expected,
                                const std::string& imagePath) {
    std::vector<std::string> lines;
    for (const std::string& line : expected) {
        if (line == "<path>") {
            for (const std::string& piece : PathLines(imagePath)) lines.push_back(piece);
        } else {
            lines.push_back(line);
        }
    }
    return lines;
}

std::vector<std::string> Lines(const std::vector<std::string>& all, int first, int last) {
    return {all.begin() + (first - 1), all.begin() + last};
}

}  // namespace kestrune::testing
