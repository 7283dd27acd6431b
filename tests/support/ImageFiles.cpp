/*
 * Builds image files for tests in a temporary folder that exists as long as its ImageFolder
 * object, and registers a program path inside it with the simulator. The record builders return
 * single lines with computed checksums, which Write can then put in a file. CompareLog checks a
 * log against patterns line by line and reports the first difference as text.
 */
#include "tests/support/ImageFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/System.h"
#include "sim/Seams.h"

namespace testsupport {
namespace {

// Keeps only the low byte; the record builders rely on this when they pass shifted addresses and
// inverted sums.
std::string Hex2(unsigned value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
    return text;
}

}  // namespace

ImageFolder::ImageFolder(const std::string& programName) {
    // mkdtemp replaces the X characters in place, so the pattern must be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "imgdir-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    sim::SetProgramPath(path_ + "/" + programName);
}

ImageFolder::~ImageFolder() {
    sim::SetProgramPath("");
    std::error_code ec;
    // Undo a locked-away file first, so that the folder can go.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

void ImageFolder::Write(const std::string& name, const std::vector<std::string>& lines,
                        const std::string& lineEnd) const {
    // Binary mode keeps lineEnd byte for byte on every platform.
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
    // Two's complement of the sum: address 0x0100, type 0 and data 01 02 sum to 06, giving FA and
    // ":020100000102FA". A low byte of 00 gives 0x100, which Hex2 cuts to 00.
    return record + Hex2(0x100 - (sum & 0xFF));
}

std::string S2Record(uint32_t address, const std::vector<uint8_t>& data) {
    // The count covers three address bytes, the data and the checksum byte.
    const unsigned count = static_cast<unsigned>(data.size()) + 4;
    unsigned sum = count + ((address >> 16) & 0xFF) + ((address >> 8) & 0xFF) + (address & 0xFF);
    std::string record =
        "S2" + Hex2(count) + Hex2(address >> 16) + Hex2(address >> 8) + Hex2(address);
    for (uint8_t byte : data) {
        record += Hex2(byte);
        sum += byte;
    }
    // One's complement: address 0x010000 with data AA sums to B0, giving 4F and "S205010000AA4F".
    return record + Hex2(~sum);
}

namespace {

// "#" takes the whole run of digits, at least one, without backtracking, so a pattern such as "#5"
// never matches.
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
        // The index checks come first, so a missing or extra line differs whatever the other
        // side's text is.
        if (i >= log.size() || i >= expected.size() || !LineMatches(want, got)) {
            std::string all;
            for (const std::string& line : log) all += "\n  " + line;
            return "log line " + std::to_string(i + 1) + ": got \"" + got + "\", expected \"" +
                   want + "\"; whole log:" + all;
        }
    }
    return {};
}

}  // namespace testsupport
