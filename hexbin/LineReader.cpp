/*
 * Copies runs of bytes from a block buffer into the caller's line, refilling the buffer only once
 * it is used up.
 */
#include "hexbin/LineReader.h"

#include <cstring>

namespace hexbin {

bool LineReader::Refill() {
    head = 0;
    tail = std::fread(buffer, 1, sizeof buffer, input);
    return tail > 0;
}

size_t LineReader::ReadLine(LineBuffer& line) {
    size_t length = 0;
    while (length < kLineCapacity) {
        if (head == tail && !Refill()) break;
        const size_t room = kLineCapacity - length;
        const size_t available = tail - head;
        // With 10 bytes buffered at a line's start and no line feed among them, all 10 are taken
        // and the next pass refills.
        const size_t window = available < room ? available : room;
        const char* start = buffer + head;
        const void* lineFeed = std::memchr(start, '\n', window);
        const size_t take =
            lineFeed ? static_cast<size_t>(static_cast<const char*>(lineFeed) - start) + 1 : window;
        std::memcpy(line + length, start, take);
        length += take;
        head += take;
        if (lineFeed) break;
    }
    line[length] = '\0';
    return length;
}

}  // namespace hexbin
