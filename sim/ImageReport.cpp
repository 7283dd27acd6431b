#include "sim/ImageReport.h"

#include <fstream>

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

std::string CompareWithImage(const std::map<int, std::string>& held,
                             const std::vector<std::string>& image) {
    for (std::size_t i = 0; i < image.size(); ++i) {
        const int number = static_cast<int>(i) + 1;
        const auto it = held.find(number);
        if (it == held.end()) return "line " + std::to_string(number) + " is missing";
        if (it->second != image[i]) return "line " + std::to_string(number) + " differs";
    }
    for (const auto& [number, line] : held) {
        if (number < 1 || static_cast<std::size_t>(number) > image.size()) {
            return "line " + std::to_string(number) + " is not in the image";
        }
    }
    return kHoldsImage;
}

std::string CompareWithImage(const std::map<int, std::string>& held, const std::string& path) {
    bool ok = false;
    const std::vector<std::string> image = ReadImageLines(path, &ok);
    if (!ok) return "cannot read the image " + path;
    return CompareWithImage(held, image);
}

}  // namespace sim
