// Test support that every programming test needs, whichever program it tests: image
// files in a folder that stands for the program's folder, well-formed Intel HEX and S2
// records, and a comparison of a log with the lines expected in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A temporary folder that stands for the program's folder while it lives.
class ImageFolder {
  public:
    explicit ImageFolder(const std::string& programName = "kestrune");
    ~ImageFolder();
    ImageFolder(const ImageFolder&) = delete;
    ImageFolder& operator=(const ImageFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string PathOf(const std::string& name) const { return path_ + "/" + name; }
    // Writes lines, each ended by lineEnd.
    void Write(const std::string& name, const std::vector<std::string>& lines,
               const std::string& lineEnd = "\r\n") const;

  private:
    std::string path_;
};

// Intel HEX and S2 records with correct record checksums.
std::string IntelRecord(uint32_t address, uint8_t type, const std::vector<uint8_t>& data);
std::string S2Record(uint32_t address, const std::vector<uint8_t>& data);

// The same lines as real image files carry them: blanks after every other line (a blank,
// two, a tab, a tab between blanks), an empty line and a line of blanks among them, and
// after the last line a DOS end-of-file mark with a line of an older, longer file behind
// it. Written with CR LF line ends (Write's default), what a job sends of it must be what
// it sends of the lines themselves, numbered the same.
std::vector<std::string> AsRealFilesCarryIt(const std::vector<std::string>& lines);

// Empty when log matches expected line for line; otherwise the first difference. In an
// expected line "#" stands for a decimal number.
std::string CompareLog(const std::vector<std::string>& log,
                       const std::vector<std::string>& expected);

}  // namespace testsupport
