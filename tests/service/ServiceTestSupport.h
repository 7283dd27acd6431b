// Helpers shared by the service tests: byte strings, a bit-by-bit CRC to check the
// table method against, and readable names for the frames a slave heard.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace kestrune::testing {

inline std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int v : values) bytes += static_cast<char>(v);
    return bytes;
}

inline std::string Hex(const std::string& bytes) {
    std::string text;
    char digits[4];
    for (char c : bytes) {
        std::snprintf(digits, sizeof digits, "%02X ", static_cast<uint8_t>(c));
        text += digits;
    }
    if (!text.empty()) text.pop_back();
    return text;
}

// CRC-16 of the Modbus line, one bit at a time; sent low byte first.
inline uint16_t BitwiseCrc(const uint8_t* bytes, std::size_t length) {
    uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<uint16_t>(crc >> 1);
        }
    }
    return crc;
}

inline std::string WithCrc(std::string frame) {
    const uint16_t crc = BitwiseCrc(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
    frame += static_cast<char>(crc & 0xFF);
    frame += static_cast<char>(crc >> 8);
    return frame;
}

// "R208" for a read of register 208, "W26=0002" for a write of 2 into it (the first
// register's value), anything else in hexadecimal.
inline std::string Describe(const std::string& frame) {
    auto at = [&](std::size_t i) { return static_cast<unsigned>(static_cast<uint8_t>(frame[i])); };
    if (frame.size() >= 8 && at(1) == 3) {
        return "R" + std::to_string(at(2) << 8 | at(3));
    }
    if (frame.size() >= 11 && at(1) == 16) {
        char value[8];
        std::snprintf(value, sizeof value, "%04X", at(7) << 8 | at(8));
        return "W" + std::to_string(at(2) << 8 | at(3)) + "=" + value;
    }
    return Hex(frame);
}

inline std::vector<std::string> Describe(const std::vector<std::string>& frames) {
    std::vector<std::string> names;
    for (const auto& f : frames) names.push_back(Describe(f));
    return names;
}

// The log list as it was written: oldest line first.
inline std::vector<std::string> Chronological(std::vector<std::string> newestFirst) {
    return {newestFirst.rbegin(), newestFirst.rend()};
}

inline std::vector<std::string> Times(int n, const std::string& line) {
    return std::vector<std::string>(static_cast<std::size_t>(n), line);
}

inline std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

}  // namespace kestrune::testing
