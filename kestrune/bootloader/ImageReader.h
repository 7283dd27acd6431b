// Reads an image file line by line, of any line length, for the data phases.
#pragma once

#include <fstream>
#include <string>
#include <string_view>

namespace kestrune {

class ImageReader {
  public:
    bool Open(const std::string& path);
    // The next line without its line end (LF, or CR LF); false at the end or on an error.
    bool Next(std::string& line);
    // True when reading stopped on an error rather than at the end of the file.
    bool Failed() const;
    void Close();

  private:
    std::ifstream file_;
};

// True when path names a file that can be opened and read (not a folder, not locked
// away); an empty file is readable.
bool ImageReadable(const std::string& path);

// Line classes of the images.
bool IsIntelDataLine(std::string_view line);             // position 9 is "0"
bool IsDspVerificationLine(std::string_view line);       // positions 4 to 7 are "7FFE"
bool IsS2Record(std::string_view line);                  // position 2 is "2"
uint32_t ModuleAddress(std::string_view line);           // ParseHex6 of positions 5 to 10
bool IsModuleExcluded(uint32_t address);                 // 0xC000 to 0x13FFF
bool IsModuleVerificationRecord(std::string_view line);  // positions 6 to 10 are "1BFFF"
// An S2 record outside the excluded window: one block of a module image.
bool IsModuleBlock(std::string_view line);

}  // namespace kestrune
