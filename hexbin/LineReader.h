// Line-by-line reading of a hex file opened in binary mode.
#pragma once

#include <cstddef>
#include <cstdio>

namespace hexbin {

// Hands out the input one line at a time: the characters up to and including the next
// line feed, but at most kLineCapacity of them. A longer line comes out in pieces of at
// most kLineCapacity characters, each handled by the caller as a line of its own. Nothing
// is translated: a carriage return before the line feed stays in the line.
//
// The file is read in large blocks into a fixed buffer, so a whole-window file costs a
// few dozen system calls rather than one per line.
class LineReader {
  public:
    static constexpr size_t kLineCapacity = 255;
    using LineBuffer = char[kLineCapacity + 1];

    explicit LineReader(std::FILE* file) : input(file) {}
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Puts the next line into line, terminated, and returns its number of characters;
    // 0 at the end of the input (a line always holds at least one character). A read
    // error of the file also ends the input; the caller tells the two apart by ferror().
    size_t ReadLine(LineBuffer& line);

  private:
    bool Refill();

    std::FILE* input;
    char buffer[65536];
    size_t head = 0;
    size_t tail = 0;
};

}  // namespace hexbin
