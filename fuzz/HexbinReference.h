// A second, deliberately plain reading of the two conversions, for the fuzz targets to hold
// hexbin against. It keeps nothing of the converter's own shape: whole strings instead of a
// block reader, 64-bit arithmetic, one byte at a time. Where it and hexbin disagree on a
// single byte of output, one of them misreads the record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

inline constexpr int64_t kReferenceWindow = 262144;

// The input as the converter sees it: up to and including each line feed, and a line
// longer than 255 characters in pieces of 255.
inline std::vector<std::string> ReferenceLines(std::string_view file) {
    std::vector<std::string> lines;
    std::string current;
    for (char c : file) {
        current += c;
        if (c == '\n' || current.size() == 255) {
            lines.push_back(current);
            current.clear();
        }
    }
    if (!current.empty()) lines.push_back(current);
    return lines;
}

inline int ReferenceDigit(char c) {
    const std::string_view digits = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) {
        if (c == digits[static_cast<size_t>(i)] ||
            (i >= 10 && c == digits[static_cast<size_t>(i)] - 'A' + 'a')) {
            return i;
        }
    }
    return -1;
}

// The hexadecimal digits at columns column .. column + width - 1 that the line holds, up to
// the first character that is not one.
inline uint64_t ReferenceHex(const std::string& line, size_t column, size_t width) {
    uint64_t value = 0;
    for (size_t i = column; i < column + width && i < line.size(); ++i) {
        const int digit = ReferenceDigit(line[i]);
        if (digit < 0) break;
        value = value * 16 + static_cast<uint64_t>(digit);
    }
    return value;
}

struct ReferenceConversion {
    std::map<int64_t, uint8_t> placed;  // window offset -> byte; every other byte is 0x00
    int64_t end = 0;
    std::string header;

    void Place(int64_t rel, const std::vector<uint8_t>& data, int64_t n) {
        if (rel < 0 || rel >= kReferenceWindow) return;
        for (int64_t i = 0; i < n; ++i) {
            if (rel + i < kReferenceWindow) placed[rel + i] = data[static_cast<size_t>(i)];
        }
        int64_t e = rel + n;
        if (e > kReferenceWindow) e = kReferenceWindow;
        if (e > end) end = e;
    }

    std::vector<uint8_t> Output() const {
        std::vector<uint8_t> output(static_cast<size_t>(end), 0);
        for (const auto& [offset, byte] : placed) output[static_cast<size_t>(offset)] = byte;
        return output;
    }

    std::vector<uint8_t> DataAt(const std::string& line, size_t column, int64_t n) const {
        std::vector<uint8_t> data;
        for (int64_t i = 0; i < n; ++i) {
            data.push_back(static_cast<uint8_t>(ReferenceHex(line, column + 2 * static_cast<size_t>(i), 2)));
        }
        return data;
    }
};

inline ReferenceConversion ReferenceIntel(std::string_view file, const std::string& addressText) {
    ReferenceConversion r;
    const uint64_t base = ReferenceHex(addressText, 0, 4);
    char text[128];
    std::snprintf(text, sizeof text,
                  "The address not between %04X:0000 and next 256 K bytes will be skip out\n",
                  static_cast<unsigned>(base));
    r.header = std::string("INTEL Extended Hex to Binary converter\n") + text;
    uint64_t segment = 0;
    for (const std::string& line : ReferenceLines(file)) {
        if (line[0] != ':') continue;
        const std::string type = line.size() >= 9 ? line.substr(7, 2) : "";
        if (type == "01") break;
        if (type == "02") {
            segment = ReferenceHex(line, 9, 4);
        } else if (type == "00") {
            const auto n = static_cast<int64_t>(ReferenceHex(line, 1, 2));
            const auto rel = static_cast<int64_t>(segment * 16) - static_cast<int64_t>(base * 16) +
                             static_cast<int64_t>(ReferenceHex(line, 3, 4));
            r.Place(rel, r.DataAt(line, 9, n), n);
        }
    }
    return r;
}

inline ReferenceConversion ReferenceMotorola(std::string_view file, const std::string& addressText) {
    ReferenceConversion r;
    const uint64_t start = ReferenceHex(addressText, 0, 8);
    char text[128];
    std::snprintf(text, sizeof text,
                  "The address not between %08llX and next 256 K bytes will be skip out\n",
                  static_cast<unsigned long long>(start));
    r.header = std::string("MOTOROLA S1,S2,S3 Hex to Binary converter\n") + text;
    for (const std::string& line : ReferenceLines(file)) {
        const size_t p = line.find_first_not_of(' ');
        if (p == std::string::npos || line[p] != 'S' || p + 1 >= line.size()) continue;
        const char type = line[p + 1];
        if (type == '7' || type == '8' || type == '9') break;
        if (type < '1' || type > '3') continue;
        const size_t addressDigits = 2 * static_cast<size_t>(type - '0' + 1);
        const auto n = static_cast<int64_t>(ReferenceHex(line, p + 2, 2)) -
                       static_cast<int64_t>(addressDigits / 2) - 1;
        // The window runs over the top of the 32-bit range: the distance is taken modulo
        // 2^32 and read as a signed number.
        const uint64_t distance = (ReferenceHex(line, p + 4, addressDigits) - start) & 0xFFFFFFFFu;
        const int64_t rel = distance >= 0x80000000u ? static_cast<int64_t>(distance) - 0x100000000
                                                    : static_cast<int64_t>(distance);
        r.Place(rel, r.DataAt(line, p + 4 + addressDigits, n), n);
    }
    return r;
}

}  // namespace fuzz
