#include "tests/cli/Golden.h"

#include <algorithm>
#include <regex>
#include <sstream>

#include "tests/cli/CliProcess.h"

namespace cli_test {

std::string Normalized(const std::string& text, const Placeholders& values) {
    Placeholders sorted = values;
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    std::string out = text;
    for (const auto& [value, placeholder] : sorted) {
        if (value.empty()) continue;
        for (std::size_t at = out.find(value); at != std::string::npos;
             at = out.find(value, at + placeholder.size())) {
            out.replace(at, value.size(), placeholder);
        }
    }
    static const std::pair<std::regex, const char*> kRules[] = {
        {std::regex(R"((: *)\d+ms)"), "$1#ms"},
        {std::regex(R"(, \d+ s\))"), ", # s)"},
        {std::regex(R"("t_ms":\d+)"), "\"t_ms\":#"},
        {std::regex(R"("duration_ms":\d+)"), "\"duration_ms\":#"},
        {std::regex(R"re("(started|ended)":"[^"]*")re"), "\"$1\":\"<time>\""},
    };
    for (const auto& [pattern, replacement] : kRules) {
        out = std::regex_replace(out, pattern, replacement);
    }
    return out;
}

std::string WithoutProgress(const std::string& json) {
    std::string out;
    for (const std::string& line : SplitLines(json)) {
        if (line.rfind("{\"type\":\"progress\"", 0) != 0) out += line + "\n";
    }
    return out;
}

std::string OnlyPorts(const std::vector<std::pair<std::string, std::string>>& ports) {
    std::string map;
    for (int n = 0; n < 30; ++n) {
        const std::string name = "COM" + std::to_string(n);
        std::string device;
        for (const auto& [given, path] : ports) {
            if (given == name) device = path;
        }
        map += (n ? "," : "") + name + "=" + device;
    }
    return map;
}

std::string ResultLine(const std::string& outcome, const std::string& commandOnPort, bool imageSum,
                       bool deviceSum) {
    std::string result = "Result: " + outcome + " (" + commandOnPort + ", image <image>";
    if (imageSum) result += " sha256 <sha>";
    if (deviceSum) result += ", device sum <sum>";
    return result + ", # s)\n";
}

std::string GoldenFile(const std::string& name) {
    return ReadWholeFile(std::string(CLI_GOLDEN_DIR) + "/" + name);
}

}  // namespace cli_test
