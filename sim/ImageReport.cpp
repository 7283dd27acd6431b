#include "sim/ImageReport.h"

#include <fstream>

#include "sim/MainUnitMcu.h"

namespace sim {

std::vector<std::string> ReadImageLines(const std::string& path, bool* ok) {
    std::vector<std::string> lines;
    std::ifstream file(path, std::ios::binary);
    if (ok != nullptr) *ok = file.is_open();
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

namespace {

// unit names what is numbered: "line" or "block".
std::string Compare(const std::map<int, std::string>& held, const std::vector<std::string>& image,
                    const std::string& unit) {
    for (std::size_t i = 0; i < image.size(); ++i) {
        const int number = static_cast<int>(i) + 1;
        const auto it = held.find(number);
        if (it == held.end()) return unit + " " + std::to_string(number) + " is missing";
        if (it->second != image[i]) return unit + " " + std::to_string(number) + " differs";
    }
    for (const auto& [number, line] : held) {
        if (number < 1 || static_cast<std::size_t>(number) > image.size()) {
            return unit + " " + std::to_string(number) + " is not in the image";
        }
    }
    return kHoldsImage;
}

}  // namespace

std::string CompareWithImage(const std::map<int, std::string>& held,
                             const std::vector<std::string>& image) {
    return Compare(held, image, "line");
}

std::string CompareWithImage(const std::map<int, std::string>& held, const std::string& path) {
    bool ok = false;
    const std::vector<std::string> image = ReadImageLines(path, &ok);
    if (!ok) return "cannot read the image " + path;
    return CompareWithImage(held, image);
}

std::string CompareModuleWithImage(const std::map<int, std::string>& held,
                                   const std::string& path) {
    bool ok = false;
    const std::vector<std::string> image = ReadImageLines(path, &ok);
    if (!ok) return "cannot read the image " + path;
    // The main unit's MCU bootloader is sent the very same records.
    return Compare(held, McuBlocksOf(image), "block");
}

}  // namespace sim
