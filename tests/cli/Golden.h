// Whole outputs, compared as SRecord's golden tests compare them: what differs from run to
// run (a pty's name, a temporary folder, a time) is named first, and then the text must
// match byte for byte, line ends included.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace cli_test {

// A value of this run and the placeholder that stands for it in an expected text.
using Placeholders = std::vector<std::pair<std::string, std::string>>;

// text with each value replaced by its placeholder (the longest first), milliseconds of
// elapsed time as "#ms", the seconds of a result as "# s)", and in JSON the times
// ("t_ms", "duration_ms", "started", "ended") as "#" and "<time>".
std::string Normalized(const std::string& text, const Placeholders& values = {});

// JSON output without its progress records, whose number follows the clock.
std::string WithoutProgress(const std::string& json);

// SERIAL_COM_MAP that gives these COM names their devices and takes every other name of
// COM0..COM29 away, so that no adapter of the machine shows.
std::string OnlyPorts(const std::vector<std::pair<std::string, std::string>>& ports);

// The result line of a flashing run as the golden texts write it: "Result: <outcome>
// (<command> on <port>, image <image>[ sha256 <sha>][, device sum <sum>], # s)".
std::string ResultLine(const std::string& outcome, const std::string& commandOnPort, bool imageSum,
                       bool deviceSum);

// The text of a file of tests/cli/golden/.
std::string GoldenFile(const std::string& name);

}  // namespace cli_test
