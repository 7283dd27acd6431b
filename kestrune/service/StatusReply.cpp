/*
 * Splits a status line into text values and accepts them only as a whole, each checked for the
 * form kStatusFields gives its position, and trims single figures for use as JSON numbers.
 */
#include "kestrune/service/StatusReply.h"

namespace kestrune {
namespace {

bool IsDecimal(const std::string& value) {
    std::size_t digits = 0;
    std::size_t points = 0;
    for (const char c : value) {
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.') {
            ++points;
        } else {
            return false;
        }
    }
    // The digit count is tested first, so front and back are not called on an empty value. "230.1"
    // passes; ".5", "5." and "-5" do not.
    return digits > 0 && points <= 1 && value.front() != '.' && value.back() != '.';
}

bool IsBits(const std::string& value) {
    if (value.empty()) return false;
    for (const char c : value) {
        if (c != '0' && c != '1') return false;
    }
    return true;
}

}  // namespace

std::optional<std::vector<std::string>> ReadStatusReply(const std::string& line) {
    if (line.empty() || line.front() != '(') return std::nullopt;
    std::vector<std::string> values;
    std::size_t at = 1;
    // With <=, a blank at the line's end yields one more, empty value, which makes the line fail.
    while (at <= line.size()) {
        const std::size_t blank = line.find(' ', at);
        const std::size_t end = blank == std::string::npos ? line.size() : blank;
        values.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    // Must come before the loop, which indexes kStatusFields by position.
    if (values.size() != kStatusFieldCount) return std::nullopt;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (kStatusFields[i].bits ? !IsBits(values[i]) : !IsDecimal(values[i])) return std::nullopt;
    }
    return values;
}

std::string StatusNumberJson(const std::string& value) {
    // The last digit and a zero before the point stay: "000" becomes "0", "00.5" becomes "0.5".
    std::size_t first = 0;
    while (first + 1 < value.size() && value[first] == '0' && value[first + 1] != '.') ++first;
    return value.substr(first);
}

}  // namespace kestrune
