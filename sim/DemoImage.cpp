/*
 * Builds made-up firmware images as record text and writes text to disk. IntelRecord and S2Record
 * turn an address and data into one line through RecordText, and DataRecords strings Intel lines
 * together with bytes from a DataPattern. The pattern's state runs on from call to call, so its
 * seed and the number of data lines settle an image's whole text.
 */
#include "sim/DemoImage.h"

#include <cstdio>
#include <fstream>

namespace sim::demo {
namespace {

constexpr uint8_t kDataRecord = 0x00;
constexpr uint8_t kEndRecord = 0x01;
constexpr uint8_t kExtendedLinearAddress = 0x04;
constexpr uint32_t kBytesPerRecord = 16;
constexpr uint16_t kVerificationAddress = 0x7FFE;

// Data that looks like code rather than a fill pattern, and differs from image to image.
class DataPattern {
  public:
    explicit DataPattern(uint32_t seed) : state_(seed) {}
    std::string Next(uint32_t count) {
        std::string bytes;
        for (uint32_t i = 0; i < count; ++i) {
            // A linear congruential step; bits 16 to 23 are taken, as the lowest bits of such a
            // generator repeat after very few steps.
            state_ = state_ * 1103515245u + 12345u;
            bytes.push_back(static_cast<char>(state_ >> 16));
        }
        return bytes;
    }

  private:
    uint32_t state_;
};

std::string AddressBytes(uint16_t value) {
    return std::string{static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

// Data records from base upwards, with an extended address record wherever the 16-bit
// address field would run over.
std::string DataRecords(uint32_t base, uint32_t lines, DataPattern& pattern) {
    std::string text;
    uint32_t address = base;
    for (uint32_t i = 0; i < lines; ++i) {
        // The address record for base itself is the caller's to write, hence i > 0. Records of 16
        // bytes reach the next 64 KB after 4096 lines.
        if (i > 0 && (address & 0xFFFF) == 0) {
            text += IntelRecord(kExtendedLinearAddress, 0,
                                AddressBytes(static_cast<uint16_t>(address >> 16))) +
                    "\n";
        }
        text += IntelRecord(kDataRecord, static_cast<uint16_t>(address & 0xFFFF),
                            pattern.Next(kBytesPerRecord)) +
                "\n";
        address += kBytesPerRecord;
    }
    return text;
}

}  // namespace

namespace {

// A record's bytes in upper-case hexadecimal, and their sum for its checksum.
struct RecordText {
    std::string text;
    unsigned sum = 0;
    void Put(uint8_t byte) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += digits;
        sum += byte;
    }
};

}  // namespace

std::string IntelRecord(uint8_t type, uint16_t address, const std::string& data) {
    RecordText record{":"};
    auto put = [&](uint8_t byte) { record.Put(byte); };
    put(static_cast<uint8_t>(data.size()));
    put(static_cast<uint8_t>(address >> 8));
    put(static_cast<uint8_t>(address & 0xFF));
    put(type);
    for (char c : data) {
        put(static_cast<uint8_t>(c));
    }
    // Makes the record's bytes add up to 0 modulo 256. The end record sums to 1 and so closes with
    // FF; a sum ending in 00 gives 0x100, which the cast turns into 00.
    put(static_cast<uint8_t>(0x100 - (record.sum & 0xFF)));
    return record.text;
}

std::string DspImageText(uint32_t dataLines) {
    DataPattern pattern(0x4B455354u);
    std::string text = IntelRecord(kExtendedLinearAddress, 0, AddressBytes(0x0030)) + "\n";
    // Program data stays below the entry point at 7FFE, which comes last.
    const uint32_t below = (kVerificationAddress / kBytesPerRecord);
    // 0x7FFE / 16 is 2047 whole records, the last ending at 7FEF. Of 3000 lines, 953 therefore go
    // under upper address 0031, and the 0030 record after them brings the verification record back
    // to its own segment.
    text += DataRecords(0, dataLines < below ? dataLines : below, pattern);
    if (dataLines > below) {
        text += IntelRecord(kExtendedLinearAddress, 0, AddressBytes(0x0031)) + "\n";
        text += DataRecords(0, dataLines - below, pattern);
        text += IntelRecord(kExtendedLinearAddress, 0, AddressBytes(0x0030)) + "\n";
    }
    text += IntelRecord(kDataRecord, kVerificationAddress, pattern.Next(2)) + "\n";
    text += IntelRecord(kEndRecord, 0, "") + "\n";
    return text;
}

std::string McuImageText(uint32_t dataLines) {
    DataPattern pattern(0x4D43551Eu);
    std::string text = IntelRecord(kExtendedLinearAddress, 0, AddressBytes(0x0800)) + "\n";
    text += DataRecords(0, dataLines, pattern);
    text += IntelRecord(kEndRecord, 0, "") + "\n";
    return text;
}

bool WriteTextFile(const std::string& path, const std::string& text) {
    const std::string partial = path + ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out) {
            return false;
        }
        out << text;
        // Flushed so that a failed write, such as on a full disk, shows in the stream's state
        // here. The file is closed at the end of the block, before the rename, and path itself is
        // not touched until then.
        out.flush();
        if (!out) {
            std::remove(partial.c_str());
            return false;
        }
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

std::string S2Record(uint32_t address, const std::string& data) {
    RecordText record{"S2"};
    // With 16 data bytes the count is 0x14. It is a single byte, so data can have at most 251.
    record.Put(static_cast<uint8_t>(data.size() + 4));  // address, data and checksum
    record.Put(static_cast<uint8_t>(address >> 16));
    record.Put(static_cast<uint8_t>(address >> 8));
    record.Put(static_cast<uint8_t>(address & 0xFF));
    for (char c : data) record.Put(static_cast<uint8_t>(c));
    // S-records use the ones' complement: a sum of 1FE gives 01.
    record.Put(static_cast<uint8_t>(~record.sum & 0xFF));
    return record.text;
}

std::vector<std::string> ForeignLines(int count, bool intel) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        // A byte pattern of its own for every line: no image of the tests carries it.
        std::string data;
        for (int b = 0; b < 16; ++b) data.push_back(static_cast<char>(0xC3 ^ (i * 16 + b) * 7));
        const uint32_t address = 0x1000 + static_cast<uint32_t>(i) * 16;
        lines.push_back(intel ? IntelRecord(0x00, static_cast<uint16_t>(address), data)
                              : S2Record(address, data));
    }
    return lines;
}

}  // namespace sim::demo
