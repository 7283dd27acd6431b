// How a reply line is judged: by the text it begins with ("ST", "SUM", "(ACK", ...). Both
// programs and the simulator compare this one way.
#pragma once

#include <string_view>

namespace image {

constexpr bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace image
