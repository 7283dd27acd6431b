/*
 * Checks the small system helpers: debug and trace output by capturing standard error, byte
 * escaping by tables of cases, and program path and file lookups against the running test binary.
 * The trace variable and the path override belong to the whole process, so the tests that set them
 * also put them back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/System.h"
#include "sim/Seams.h"

namespace {

// A newline is added only where the text lacks one, so "second\n" is not doubled and the empty
// text gives a blank line.
TEST(DebugOutput, WritesOneLineEach) {
    testing::internal::CaptureStderr();
    platform::DebugOutput("first");
    platform::DebugOutput("second\n");
    platform::DebugOutput("");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "first\nsecond\n\n");
}

struct EscapeCase {
    std::string bytes;
    std::string shown;
};

class EscapeBytes : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeBytes, ShowsEveryByte) {
    const EscapeCase& c = GetParam();
    EXPECT_EQ(platform::EscapeBytes(c.bytes.data(), c.bytes.size()), c.shown);
}

// The backslash is doubled so that a real one cannot be mistaken for an escape. The binary case
// gives its length because it starts with a zero byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, EscapeBytes,
    testing::Values(EscapeCase{"^S008BAUD096\r", "^S008BAUD096\\r"}, EscapeCase{"a\nb", "a\\nb"},
                    EscapeCase{"back\\slash", "back\\\\slash"},
                    EscapeCase{std::string("\x00\x01\x7f\xff", 4), "\\x00\\x01\\x7F\\xFF"},
                    EscapeCase{"", ""}));

struct TraceCase {
    const char* value;  // nullptr: unset
    bool on;
};

class WireTraceSwitch : public testing::TestWithParam<TraceCase> {
  protected:
    // Unset after each case, so that tracing does not stay on for later tests.
    void TearDown() override { unsetenv("SERIAL_TRACE"); }
};

TEST_P(WireTraceSwitch, FollowsTheVariable) {
    if (GetParam().value == nullptr) {
        unsetenv("SERIAL_TRACE");
    } else {
        setenv("SERIAL_TRACE", GetParam().value, 1);
    }
    EXPECT_EQ(platform::WireTraceEnabled(), GetParam().on);
}

// Set but empty and "0" both count as off; the other values tried turn it on.
INSTANTIATE_TEST_SUITE_P(Values, WireTraceSwitch,
                         testing::Values(TraceCase{nullptr, false}, TraceCase{"", false},
                                         TraceCase{"0", false}, TraceCase{"1", true},
                                         TraceCase{"yes", true}));

TEST(WireTrace, PrintsStampDirectionAndEscapedBytes) {
    testing::internal::CaptureStderr();
    // The 9 counts seven visible characters, the CR and the 01 byte.
    platform::WireTrace("TX", "SD_1:10\r\x01", 9);
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_NE(line.find(" TX SD_1:10\\r\\x01\n"), std::string::npos) << line;
    EXPECT_NE(line.find_first_of("0123456789"), std::string::npos) << "millisecond stamp";
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
}

TEST(ProgramPath, IsTheRunningProgramUnlessOverridden) {
    const std::string real = platform::ProgramPath();
    ASSERT_FALSE(real.empty());
    EXPECT_TRUE(platform::FileAttributesExist(real));
    // Ties the test to the binary's name: renaming the test program breaks this line.
    EXPECT_NE(real.find("platform_tests"), std::string::npos) << real;

    sim::SetProgramPath("/tmp/somewhere/kestrune");
    EXPECT_EQ(platform::ProgramPath(), "/tmp/somewhere/kestrune");
    // Clears the override, since later tests look up the real program file.
    sim::SetProgramPath("");
    EXPECT_EQ(platform::ProgramPath(), real);
}

TEST(FileAttributesExist, FilesAndFoldersButNotMissingNames) {
    EXPECT_TRUE(platform::FileAttributesExist("/"));
    EXPECT_TRUE(platform::FileAttributesExist(platform::ProgramPath()));
    EXPECT_FALSE(platform::FileAttributesExist("/no/such/file/here"));
    EXPECT_FALSE(platform::FileAttributesExist(""));
}

}  // namespace
