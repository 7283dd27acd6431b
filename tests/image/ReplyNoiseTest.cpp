// The one rule both programs drop line noise by: which bytes no reply can hold.
#include <gtest/gtest.h>

#include <string>

#include "image/ReplyNoise.h"

namespace {

// An all-noise text must come out empty, and the cut stops at the first byte that a reply can
// hold, so a NUL after "S" survives.
TEST(ReplyNoise, OnlyBytesNoReplyHoldsAreDroppedFromTheStart) {
    struct Case {
        const char* what;
        std::string text;
        std::string kept;
    };
    // Texts holding a NUL give their length, since a plain literal would end there: 3 noise bytes,
    // 8 for "ST4_0001" and the carriage return make 12.
    const Case cases[] = {
        {"NUL, 0xFE and DEL", std::string("\x00\xFE\x7FST4_0001\r", 12), "ST4_0001\r"},
        {"control bytes and the top of the byte range", "\x01\x1F\x80\xFFSO\r", "SO\r"},
        {"carriage return and line feed are kept", "\r\nSO\r", "\r\nSO\r"},
        {"a blank and a tilde are printable", " ~SO\r", " ~SO\r"},
        {"noise inside the reply stays", std::string("S\x00O\r", 4), std::string("S\x00O\r", 4)},
        {"noise alone", std::string("\x00\x00", 2), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(std::string(image::DropLeadingNoise(c.text)), c.kept);
    }
}

}  // namespace
