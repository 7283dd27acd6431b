/*
 * Reads an image file into a list of records and compares them with what a simulated device holds
 * under numbers counted from 1. Line and block comparisons share one routine, which returns either
 * the success text or the first difference, so callers test the result against kHoldsImage. The
 * versions that take a path load the file first and report a failed open in the same string. The
 * check of a single record stands apart and uses neither the file nor the comparison.
 */
#include "sim/ImageReport.h"

#include <fstream>
#include <vector>

#include "sim/MainUnitMcu.h"

namespace sim {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::vector<std::string> ReadImageLines(const std::string& path, bool* ok) {
    std::vector<std::string> records;
    std::ifstream file(path, std::ios::binary);
    if (ok != nullptr) *ok = file.is_open();
    std::string line;
    bool endOfFile = false;
    while (!endOfFile && std::getline(file, line)) {
        // Text before the mark on the same line still counts as a record; the flag ends the loop
        // only after this line has been handled.
        if (const std::size_t mark = line.find('\x1A'); mark != std::string::npos) {
            line.erase(mark);
            endOfFile = true;
        }
        // A line of blanks only is skipped and takes no number, so later records move up. Leading
        // blanks stay part of the record.
        const std::size_t last = line.find_last_not_of(" \t\r");
        if (last != std::string::npos) records.push_back(line.substr(0, last + 1));
    }
    return records;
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
    // Every image record has matched by now, so only numbers outside 1..size can still be wrong.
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
    // Without this check an unreadable file would pass as an empty image, which a device holding
    // nothing would match.
    if (!ok) return "cannot read the image " + path;
    return CompareWithImage(held, image);
}

bool IsWholeRecord(std::string_view line, RecordSyntax syntax) {
    const bool intel = syntax == RecordSyntax::IntelHex;
    // Intel: ":" count address(2) type data checksum. S-record: "S" type count, then count
    // bytes of address, data and checksum.
    const std::size_t digitsFrom = intel ? 1 : 2;
    // Guarantees at least the two count digits, so bytes.front() below has an element.
    if (line.size() < digitsFrom + 2) return false;
    if (intel ? line[0] != ':' : line[0] != 'S' || line[1] < '0' || line[1] > '9') return false;
    // An odd number of digits would make the last pair read past the end of the line.
    if ((line.size() - digitsFrom) % 2 != 0) return false;
    unsigned sum = 0;
    std::vector<unsigned> bytes;
    for (std::size_t i = digitsFrom; i < line.size(); i += 2) {
        const int high = HexValue(line[i]);
        const int low = HexValue(line[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes.push_back(static_cast<unsigned>(high * 16 + low));
        sum += bytes.back();
    }
    const std::size_t count = bytes.front();
    // The Intel count covers data only, leaving five other bytes: ":0100000001FE" has six bytes
    // for count 1, and they sum to 0x100, low byte 0. The S-record count covers all that follows
    // it: "S9030000FC" has four bytes for count 3, summing to 0xFF.
    if (bytes.size() != (intel ? count + 5 : count + 1)) return false;
    // Intel: all bytes with the checksum add up to 0; S-record: to 0xFF.
    return (sum & 0xFFu) == (intel ? 0x00u : 0xFFu);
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
