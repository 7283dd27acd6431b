// The little JSON the console front ends write: one object per line, for the scripts of a
// production line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace console {

// text as a JSON string, quotes included, always valid UTF-8: control characters are
// escaped, well-formed UTF-8 passes as it is, and any other byte (line noise, a Latin-1
// file name) is escaped as the character of its value, \u0080 to \u00ff.
std::string JsonString(std::string_view text);

// Builds {"a":1,"b":"x"} field by field, in the order given.
class JsonObject {
public:
    JsonObject& Add(std::string_view key, std::string_view text);
    JsonObject& Add(std::string_view key, const char* text);
    JsonObject& AddNumber(std::string_view key, int64_t number);
    JsonObject& AddBool(std::string_view key, bool value);
    JsonObject& AddNull(std::string_view key);
    // A value already in JSON form (an object or an array).
    JsonObject& AddRaw(std::string_view key, std::string_view json);
    std::string Text() const { return text_ + "}"; }

private:
    void Key(std::string_view key);
    std::string text_ = "{";
};

}  // namespace console
