// The hexadecimal field readers of both conversions.
//
// A field is read from a copy of exactly its own characters, so a field never runs into
// the next one. Where a field stands wholly or partly past the end of the characters of a
// line, the missing characters end the field just as a non-digit does: the field reads as
// the digits in front of them, and a field with none left reads as 0. This keeps every
// read inside the line buffer whatever the byte count of a record announces.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hexbin {

namespace detail {

inline constexpr uint8_t kNotADigit = 0xFF;

constexpr std::array<uint8_t, 256> MakeDigitTable() {
    std::array<uint8_t, 256> table{};
    for (auto& entry : table) entry = kNotADigit;
    for (int c = '0'; c <= '9'; ++c) table[static_cast<size_t>(c)] = static_cast<uint8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c)
        table[static_cast<size_t>(c)] = static_cast<uint8_t>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c)
        table[static_cast<size_t>(c)] = static_cast<uint8_t>(c - 'a' + 10);
    return table;
}

inline constexpr std::array<uint8_t, 256> kDigitValue = MakeDigitTable();

// Inline: the conversions call it for every data byte of the input.
inline uint32_t ParseHexDigits(std::string_view text, size_t maxDigits) {
    uint32_t value = 0;
    const size_t count = text.size() < maxDigits ? text.size() : maxDigits;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t digit = kDigitValue[static_cast<unsigned char>(text[i])];
        if (digit == kNotADigit) break;
        value = value * 16 + digit;
    }
    return value;
}

}  // namespace detail

// Value of the leading hexadecimal digits of text, at most 4 of them. Reading stops at
// the end of the text or at the first character that is not 0-9, A-F or a-f; blanks are
// not skipped and a prefix such as 0x reads as 0.
inline uint16_t ParseHex16(std::string_view text) {
    return static_cast<uint16_t>(detail::ParseHexDigits(text, 4));
}

// The same rule with at most 8 digits.
inline uint32_t ParseHex32(std::string_view text) {
    return detail::ParseHexDigits(text, 8);
}

// One data byte: the low 8 bits of ParseHex16 of the two characters at column (cut at the
// end of the line like any field). Two digits, by far the common case, are read at once.
inline uint8_t ParseHexPair(const char* line, size_t length, size_t column);

// The characters of a line at columns column .. column + width - 1, counted from 0, cut
// at the end of the line's length characters.
inline std::string_view Field(const char* line, size_t length, size_t column, size_t width) {
    if (column >= length) return {};
    const size_t available = length - column;
    return {line + column, width < available ? width : available};
}

inline uint8_t ParseHexPair(const char* line, size_t length, size_t column) {
    if (column + 2 <= length) {
        const uint8_t high = detail::kDigitValue[static_cast<unsigned char>(line[column])];
        const uint8_t low = detail::kDigitValue[static_cast<unsigned char>(line[column + 1])];
        if ((high | low) < 16) return static_cast<uint8_t>(high << 4 | low);
    }
    return static_cast<uint8_t>(ParseHex16(Field(line, length, column, 2)));
}

}  // namespace hexbin
