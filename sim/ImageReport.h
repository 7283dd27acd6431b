// What an image is to a simulated device: the records it is to receive, whether it ends
// holding exactly them (record n of the file as line n on the device, and nothing more),
// and what a loader that checks its records takes as one.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

inline constexpr const char* kHoldsImage = "the device holds exactly the image";

// The image's records as a device is to receive them, read here on the device's side and
// not by the programs' reader: line ends (LF or CR LF) and the blanks after a record
// removed, lines that hold no record left out, nothing after a DOS end-of-file mark (0x1A).
std::vector<std::string> ReadImageLines(const std::string& path, bool* ok = nullptr);

// kHoldsImage, or the first difference in words.
std::string CompareWithImage(const std::map<int, std::string>& held,
                             const std::vector<std::string>& image);
std::string CompareWithImage(const std::map<int, std::string>& held, const std::string& path);

enum class RecordSyntax { IntelHex, SRecord };

// One whole record and nothing else, as a strict loader checks a data line: the start
// (":", or "S" and the type digit), hexadecimal digits only, exactly as many as the count
// says, and a right record checksum. An empty line, blanks after the record, a 0x1A or a
// carriage return inside the line all fail.
bool IsWholeRecord(std::string_view line, RecordSyntax syntax);

// The same for a module: its blocks are the image's S2 records outside the window
// 0xC000..0x13FFF, numbered from 1 in file order (the header and end records are never
// sent), and a difference is named by its block number.
std::string CompareModuleWithImage(const std::map<int, std::string>& held,
                                   const std::string& path);

}  // namespace sim
