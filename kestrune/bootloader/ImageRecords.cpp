/*
 * Classifies image lines by the characters at fixed positions, without checking that the whole
 * record is well formed. IsModuleBlock combines the record type with the address window, and both
 * ImageWalk and CountModuleBlocks rely on it, so a change here moves numbering and totals
 * together.
 */
#include "kestrune/bootloader/ImageRecords.h"

#include "image/Checksums.h"

namespace kestrune {

bool IsIntelDataLine(std::string_view line) {
    return line.size() >= 9 && line[8] == '0';
}

bool IsDspVerificationLine(std::string_view line) {
    return line.size() >= 7 && line.substr(3, 4) == "7FFE";
}

bool IsS2Record(std::string_view line) {
    return line.size() >= 2 && line[1] == '2';
}

uint32_t ModuleAddress(std::string_view line) {
    return image::ParseHex6(line.size() > 4 ? line.substr(4) : std::string_view{});
}

bool IsModuleExcluded(uint32_t address) {
    return address >= 0xC000 && address <= 0x13FFF;
}

bool IsModuleVerificationRecord(std::string_view line) {
    // The leading address digit is skipped: "S21401BFFF" matches from its sixth character on.
    return line.size() >= 10 && line.substr(5, 5) == "1BFFF";
}

bool IsModuleBlock(std::string_view line) {
    return IsS2Record(line) && !IsModuleExcluded(ModuleAddress(line));
}

}  // namespace kestrune
