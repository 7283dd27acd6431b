// The installation as a technician gets it: the programs where the README says, and the
// installed kestrune-cli programming the dsp.hex put into the dialog's folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "tests/cli/Boards.h"

namespace cli_test {
namespace {

namespace fs = std::filesystem;

TEST(Installation, PutsEachProgramInItsPlaceAndTheConsoleTakesTheDialogsImages) {
    TempFolder prefix;
    const ProcessResult install =
        RunProcess(CMAKE_COMMAND_PATH, {"--install", BUILD_DIR, "--prefix", prefix.Path()});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    const fs::path root = prefix.Path();
    for (const char* file : {"bin/kestrune-cli", "bin/hexbin",
                             "share/man/man1/kestrune-cli.1.gz", "share/man/man1/hexbin.1.gz"}) {
        EXPECT_TRUE(fs::exists(root / file)) << file;
    }
    if (fs::exists(root / "lib/kestrune/kestrune")) {
        EXPECT_EQ(fs::read_symlink(root / "bin/kestrune"), "../lib/kestrune/kestrune");
        EXPECT_TRUE(fs::exists(root / "share/applications/kestrune.desktop"));
        EXPECT_TRUE(fs::exists(root / "share/icons/hicolor/128x128/apps/kestrune.png"));
    }
    // Gzipped, as man finds them; what the pages say is checked in tests/packaging.
    const std::string manual = ReadWholeFile((root / "share/man/man1/kestrune-cli.1.gz").string());
    EXPECT_EQ(manual.substr(0, 2), "\x1f\x8b");

    // What we ship reads no test setting: no program holds the name of the variable that
    // speeds up the test-only builds' clock.
    for (const char* program : {"bin/kestrune-cli", "bin/vexa-upgrader-cli", "bin/hexbin",
                                "lib/kestrune/kestrune", "lib/vexa-upgrader/vexa-upgrader"}) {
        if (!fs::exists(root / program)) continue;
        EXPECT_EQ(ReadWholeFile((root / program).string()).find("KESTRUNE_TEST"), std::string::npos)
            << program;
    }

    // The images go where the dialog looks for them; the console program finds them there.
    fs::create_directories(root / "lib/kestrune");
    const std::string image = (root / "lib/kestrune/dsp.hex").string();
    sim::demo::WriteTextFile(image, sim::demo::DspImageText(20));
    Board board;
    // Asked for a clock a thousand times too fast, the installed program keeps real time:
    // its run holds three waits of 1000 ms (the end of programming twice, before the port
    // closes), and its record says so.
    ProcessOptions options;
    options.env = {{"KESTRUNE_TEST_TIME_SCALE", "1000"}};
    const ProcessResult run = RunProcess((root / "bin/kestrune-cli").string(),
                                         {"dsp", "--port", board.sim.SlavePath(), "--quiet"}, options);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("image " + fs::canonical(image).string()), std::string::npos) << run.out;
    EXPECT_TRUE(board.Holds(image));
    const ProcessResult json =
        RunProcess((root / "bin/kestrune-cli").string(),
                   {"version", "--port", board.sim.SlavePath(), "--json"}, options);
    EXPECT_EQ(json.status, 0) << json.out << json.err;
    std::smatch duration;
    ASSERT_TRUE(std::regex_search(json.out, duration, std::regex(R"("duration_ms":(\d+))")))
        << json.out;
    EXPECT_GE(std::stoul(duration[1].str()), 1000u) << "the 1000 ms before the port closes";
}

}  // namespace
}  // namespace cli_test
