// Reads an image file record by record, of any line length, for the programs' data phases
// and their block counts.
//
// What real image files carry besides their records never goes to a device: a loader that
// checks its records refuses an empty data line or one with blanks after the record. So a
// line gives its record only (the blanks and the carriage return at its end cut), a line
// that holds no record is passed over, and the file ends at a DOS end-of-file mark (0x1A),
// as a text-mode read on the original platform ended there. Numbers, counts and sums
// taken over what the reader gives therefore cover the records alone, numbered without
// gaps.
#pragma once

#include <fstream>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>

namespace image {

// What one line of an image file holds: the text before a DOS end-of-file mark, without
// the blanks (spaces, tabs) and carriage returns at its end. An empty record is a line
// that holds none. endOfFile: the line holds the mark, nothing after it belongs to the
// image.
struct LineRecord {
    std::string_view record;  // a prefix of the line
    bool endOfFile = false;
};
LineRecord RecordOfLine(std::string_view line);

class ImageLines {
  public:
    // Only a plain file opens: a folder cannot be read, a pipe would hold the job at its
    // open and a device would never end. An image that a hold keeps (image/ImageHold.h) is
    // read from its kept bytes, not from the disk.
    bool Open(const std::string& path);
    // The next record (RecordOfLine of the next line that holds one); false at the end of
    // the file, at its end-of-file mark, or on an error.
    bool Next(std::string& line);
    // True when reading stopped on an error rather than at the end of the file.
    bool Failed() const;
    void Close();

  private:
    // The kept bytes, read in place.
    class HeldBuffer : public std::streambuf {
      public:
        void Hold(std::shared_ptr<const std::string> bytes);

      private:
        std::shared_ptr<const std::string> bytes_;
    };

    std::ifstream file_;
    HeldBuffer heldBuffer_;
    std::istream held_{&heldBuffer_};
    std::istream* in_ = nullptr;
    bool atEndMark_ = false;
};

// True when path names a plain file that can be opened and read; an empty file is readable.
bool ImageReadable(const std::string& path);

}  // namespace image
