#include "tests/bootloader/BootloaderTestKit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/System.h"

namespace kestrune::testing {
namespace {

std::string Hex2(unsigned value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
    return text;
}


}  // namespace

ImageFolder::ImageFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kboot-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    platform::SetProgramPathForTesting(path_ + "/kestrune");
}

ImageFolder::~ImageFolder() {
    platform::SetProgramPathForTesting("");
    std::error_code ec;
    // Undo a locked-away file first, so that the folder can go.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

void ImageFolder::Write(const std::string& name, const std::vector<std::string>& lines,
                        const std::string& lineEnd) const {
    std::ofstream file(PathOf(name), std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) file << line << lineEnd;
}

std::string IntelRecord(uint32_t address, uint8_t type, const std::vector<uint8_t>& data) {
    unsigned sum =
        static_cast<unsigned>(data.size()) + ((address >> 8) & 0xFF) + (address & 0xFF) + type;
    std::string record = ":" + Hex2(static_cast<unsigned>(data.size())) + Hex2(address >> 8) +
                         Hex2(address) + Hex2(type);
    for (uint8_t byte : data) {
        record += Hex2(byte);
        sum += byte;
    }
    return record + Hex2(0x100 - (sum & 0xFF));
}

std::string S2Record(uint32_t address, const std::vector<uint8_t>& data) {
    const unsigned count = static_cast<unsigned>(data.size()) + 4;
    unsigned sum = count + ((address >> 16) & 0xFF) + ((address >> 8) & 0xFF) + (address & 0xFF);
    std::string record =
        "S2" + Hex2(count) + Hex2(address >> 16) + Hex2(address >> 8) + Hex2(address);
    for (uint8_t byte : data) {
        record += Hex2(byte);
        sum += byte;
    }
    return record + Hex2(~sum);
}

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

namespace {

bool LineMatches(const std::string& pattern, const std::string& line) {
    std::size_t p = 0;
    std::size_t l = 0;
    while (p < pattern.size()) {
        if (pattern[p] == '#') {
            const std::size_t start = l;
            while (l < line.size() && line[l] >= '0' && line[l] <= '9') ++l;
            if (l == start) return false;
            ++p;
            continue;
        }
        if (l >= line.size() || line[l] != pattern[p]) return false;
        ++p;
        ++l;
    }
    return l == line.size();
}

}  // namespace

std::string CompareLog(const std::vector<std::string>& log,
                       const std::vector<std::string>& expected) {
    for (std::size_t i = 0; i < std::max(log.size(), expected.size()); ++i) {
        const std::string got = i < log.size() ? log[i] : "<no line>";
        const std::string want = i < expected.size() ? expected[i] : "<no line>";
        if (i >= log.size() || i >= expected.size() || !LineMatches(want, got)) {
            std::string all;
            for (const std::string& line : log) all += "\n  " + line;
            return "log line " + std::to_string(i + 1) + ": got \"" + got + "\", expected \"" +
                   want + "\"; whole log:" + all;
        }
    }
    return {};
}

std::vector<std::string> Lines(const std::vector<std::string>& all, int first, int last) {
    return {all.begin() + (first - 1), all.begin() + last};
}

}  // namespace kestrune::testing
