// The run as a function, where the program itself cannot be made to fail: a window that
// cannot be had.
#include <gtest/gtest.h>

#include <string>

#include "HexbinTestSupport.h"
#include "hexbin/ConverterRun.h"

namespace {

using namespace hexbin_test;

uint8_t* NoWindow() {
    return nullptr;
}
void NoRelease(uint8_t*) {}

// Reads back all that was written to a temporary stream. The rewind is needed because the position
// stands after the last write, and C also demands a repositioning between writing and reading the
// same stream. The character stays an int until it is compared, so a 0xFF byte is not taken for
// EOF.
std::string Drain(std::FILE* f) {
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    return text;
}

TEST(RunConverter, NoWindowPrintsAfterWaitAndTouchesNoOutput) {
    TempDir dir;
    WriteFile(dir / "in.hex", IntelRecord(0, 0, Ramp(0, 4)) + IntelEnd());
    WriteFile(dir / "old.bin", "earlier output");
    // Both names are tried because the failing run must neither create a missing output nor
    // truncate an existing one.
    for (const char* outputName : {"new.bin", "old.bin"}) {
        const std::string input = (dir / "in.hex").string();
        const std::string output = (dir / outputName).string();
        // The list begins with the input file, not with a program name. It holds bare pointers, so
        // the strings above must outlive the call.
        const char* args[] = {input.c_str(), output.c_str(), "I", "0"};
        hexbin::RunEnvironment environment;
        environment.keyboard = std::tmpfile();
        environment.console = std::tmpfile();
        environment.obtainWindow = NoWindow;
        environment.releaseWindow = NoRelease;

        EXPECT_EQ(hexbin::RunConverter(4, args, environment), hexbin::kExitFailed);
        const std::string console = Drain(environment.console);
        const std::string tail = "\nWait...Insufficient memory size !\n";
        // Without this check a shorter console text would make the subtraction below wrap around
        // and substr throw. Only the end is compared, so whatever is printed earlier is left open.
        ASSERT_GE(console.size(), tail.size());
        EXPECT_EQ(console.substr(console.size() - tail.size()), tail);
        std::fclose(environment.keyboard);
        std::fclose(environment.console);
    }
    EXPECT_FALSE(ReadFile(dir / "new.bin").has_value());
    EXPECT_EQ(ReadFile(dir / "old.bin"), "earlier output");
}

// Every window obtained is given back, on the good end and on each failure after it.
int obtained = 0;
// Both counters are global because the two hooks have no parameter that could carry them; each
// case sets them back to 0.
int released = 0;
uint8_t* CountingObtain() {
    ++obtained;
    return hexbin::ObtainWindow();
}
void CountingRelease(uint8_t* bytes) {
    ++released;
    hexbin::ReleaseWindow(bytes);
}

TEST(RunConverter, WindowIsReleasedOnEveryEnd) {
    TempDir dir;
    WriteFile(dir / "in.hex", IntelRecord(0, 0, Ramp(0, 4)) + IntelEnd());
    const std::string input = (dir / "in.hex").string();
    const std::string good = (dir / "out.bin").string();
    const std::string noFolder = (dir / "no" / "out.bin").string();
    struct Case {
        const char* what;
        std::string output;
        int status;
    };
    // The folder "no" is never made, so creating the file fails, while /dev/full opens but refuses
    // written data as if the disk were full. All cases, even the one where output and input are
    // the same, must obtain the window exactly once, so a check moved ahead of that step would
    // fail here.
    const Case cases[] = {{"completed", good, hexbin::kExitCompleted},
                          {"output cannot be created", noFolder, hexbin::kExitFailed},
                          {"output write fails", "/dev/full", hexbin::kExitFailed},
                          {"output is the input", input, hexbin::kExitFailed}};
    for (const auto& c : cases) {
        obtained = released = 0;
        const char* args[] = {input.c_str(), c.output.c_str(), "I", "0"};
        hexbin::RunEnvironment environment;
        environment.keyboard = std::tmpfile();
        environment.console = std::tmpfile();
        environment.obtainWindow = CountingObtain;
        environment.releaseWindow = CountingRelease;
        EXPECT_EQ(hexbin::RunConverter(4, args, environment), c.status) << c.what;
        EXPECT_EQ(obtained, 1) << c.what;
        EXPECT_EQ(released, 1) << c.what;
        std::fclose(environment.keyboard);
        std::fclose(environment.console);
    }
}

}  // namespace
