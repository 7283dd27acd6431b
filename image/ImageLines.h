// Reads an image file line by line, of any line length, for the programs' data phases.
#pragma once

#include <fstream>
#include <string>

namespace image {

class ImageLines {
  public:
    // Only a plain file opens: a folder cannot be read, a pipe would hold the job at its
    // open and a device would never end.
    bool Open(const std::string& path);
    // The next line without its line end (LF, or CR LF); false at the end or on an error.
    bool Next(std::string& line);
    // True when reading stopped on an error rather than at the end of the file.
    bool Failed() const;
    void Close();

  private:
    std::ifstream file_;
};

// True when path names a plain file that can be opened and read; an empty file is readable.
bool ImageReadable(const std::string& path);

}  // namespace image
