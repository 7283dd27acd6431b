/*
 * Counts the leading bytes that IsBeforeReply accepts and cuts them off; a text of only such bytes
 * comes out empty.
 */
#include "image/ReplyNoise.h"

namespace image {

std::size_t LeadingNoise(std::string_view text) {
    std::size_t count = 0;
    while (count < text.size() && IsBeforeReply(static_cast<unsigned char>(text[count]))) ++count;
    return count;
}

std::string_view DropLeadingNoise(std::string_view text) {
    return text.substr(LeadingNoise(text));
}

}  // namespace image
