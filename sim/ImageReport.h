// Whether a simulated device ends holding exactly an image: line n of the file (without
// its line end) as line n on the device, and nothing more.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace sim {

inline constexpr const char* kHoldsImage = "the device holds exactly the image";

// The image's lines as a device receives them: line ends (LF or CR LF) removed.
std::vector<std::string> ReadImageLines(const std::string& path, bool* ok = nullptr);

// kHoldsImage, or the first difference in words.
std::string CompareWithImage(const std::map<int, std::string>& held,
                             const std::vector<std::string>& image);
std::string CompareWithImage(const std::map<int, std::string>& held, const std::string& path);

// The same for a module: its blocks are the image's S2 records outside the window
// 0xC000..0x13FFF, numbered from 1 in file order (the header and end records are never
// sent), and a difference is named by its block number.
std::string CompareModuleWithImage(const std::map<int, std::string>& held,
                                   const std::string& path);

}  // namespace sim
