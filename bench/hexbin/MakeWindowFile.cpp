// Writes a hex file whose data fills the whole 256 K byte conversion window at base 0, in
// 16-byte records: Intel extended hex (type 02 segments every 64 K bytes) or Motorola S2.
//
//   hexbin-bench-input intel|motorola FILE
#include <cstdio>
#include <cstring>

namespace {

// 0x40000 bytes, a whole multiple of both the record size and 64 K, so the loops below end exactly
// at the window's end after 16384 data records.
constexpr unsigned kWindowSize = 262144;
constexpr unsigned kRecordBytes = 16;

// Writes the most significant digit first and drops bits above the requested digits: 0x1234 with 2
// digits gives "34".
void PutHex(std::FILE* out, unsigned value, int digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i) std::fputc(kDigits[(value >> (4 * i)) & 0xF], out);
}

// The multiplier is odd, so any 256 consecutive addresses give 256 different bytes; address 0
// gives 0x07, address 1 gives 0x8A.
unsigned char DataByte(unsigned address) {
    return static_cast<unsigned char>(address * 131 + 7);
}

void WriteIntel(std::FILE* out) {
    for (unsigned address = 0; address < kWindowSize; address += kRecordBytes) {
        // Data records carry only a 16-bit offset, so the segment record must come before the
        // first data of its 64 K block.
        if (address % 0x10000 == 0) {
            const unsigned segment = address >> 4;
            std::fputs(":02000002", out);
            PutHex(out, segment, 4);
            // The 4 is the record's length plus its type. At address 0x10000 the segment is
            // 0x1000, the sum's low byte 0x14 and the checksum EC.
            PutHex(out, (0x100 - ((4 + (segment >> 8) + segment) & 0xFF)) & 0xFF, 2);
            std::fputs("\r\n", out);
        }
        const unsigned offset = address & 0xFFFF;
        unsigned sum = kRecordBytes + (offset >> 8) + (offset & 0xFF);
        std::fputc(':', out);
        PutHex(out, kRecordBytes, 2);
        PutHex(out, offset, 4);
        std::fputs("00", out);
        for (unsigned i = 0; i < kRecordBytes; ++i) {
            PutHex(out, DataByte(address + i), 2);
            sum += DataByte(address + i);
        }
        PutHex(out, (0x100 - (sum & 0xFF)) & 0xFF, 2);
        std::fputs("\r\n", out);
    }
    std::fputs(":00000001FF\r\n", out);
}

void WriteMotorola(std::FILE* out) {
    std::fputs("S00600004844521B\r\n", out);
    for (unsigned address = 0; address < kWindowSize; address += kRecordBytes) {
        // The count covers the 3 address bytes, the data and the checksum byte: 20, written as 14.
        const unsigned count = 3 + kRecordBytes + 1;
        unsigned sum = count + (address >> 16) + ((address >> 8) & 0xFF) + (address & 0xFF);
        std::fputs("S2", out);
        PutHex(out, count, 2);
        PutHex(out, address, 6);
        for (unsigned i = 0; i < kRecordBytes; ++i) {
            PutHex(out, DataByte(address + i), 2);
            sum += DataByte(address + i);
        }
        // S-records end in the ones' complement of the sum, where Intel hex takes the two's
        // complement.
        PutHex(out, ~sum & 0xFF, 2);
        std::fputs("\r\n", out);
    }
    std::fputs("S804000000FB\r\n", out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 ||
        (std::strcmp(argv[1], "intel") != 0 && std::strcmp(argv[1], "motorola") != 0)) {
        std::fputs("usage: hexbin-bench-input intel|motorola FILE\n", stderr);
        return 2;
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    if (argv[1][0] == 'i')
        WriteIntel(out);
    else
        WriteMotorola(out);
    // Closing flushes what is still buffered, so a failure there also gives exit status 1.
    return std::fclose(out) == 0 ? 0 : 1;
}
