// kestrune-station-cli as a production line runs it: a process against simulated boards on
// pseudo-terminals, with its output, exit status, records file and what the boards hold.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "image/Sha256.h"
#include "sim/DemoImage.h"
#include "tests/cli/CliProcess.h"
#include "tests/cli/RecordSchema.h"
#include "tests/station/StationTestKit.h"

namespace station_test {
namespace {

using cli_test::Process;
using cli_test::ProcessOptions;
using cli_test::ProcessResult;
using cli_test::RunProcess;
using cli_test::SplitLines;

// Runs the station program as a child process against simulated boards and checks its exit status,
// its output, its records and what the boards hold afterwards. A test passes the boards' pty paths
// as --port arguments and either waits for RunProcess or keeps a live Process that it can signal.
// Records are then read back with FileLines and Field. The report tests feed records, from real
// runs or made by BoardRecord, into the program's report command. Status 0 means that all went
// well, 1 that a board or its record failed, 2 that the program could not begin, and 130 that a
// signal stopped it.
const std::string kCli = KESTRUNE_STATION_CLI_PATH;

// Follows an error in how the command and its options are written. Errors about a port, a file or
// the environment come without it.
const std::string kUsage =
    "usage: kestrune-station-cli COMMAND [OPTIONS]\nTry 'kestrune-station-cli --help' for more.\n";

// Each line against a pattern, in order.
void ExpectLines(const std::vector<std::string>& lines, const std::vector<std::string>& patterns) {
    // Guards the index into patterns below. A fatal failure leaves only this helper, so the
    // calling test goes on with its other checks.
    ASSERT_EQ(lines.size(), patterns.size()) << ::testing::PrintToString(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // regex_match has to cover the whole line, so a pattern needs no anchors and text left
        // over at either end fails.
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i])))
            << "line " << i << ": \"" << lines[i] << "\" against " << patterns[i];
    }
}

std::vector<std::string> Tail(const std::vector<std::string>& lines, std::size_t count) {
    // Asked for more lines than there are, it returns them all: 3 lines with a count of 4 give 3.
    // Without the minimum the start would lie before the first element.
    return {lines.end() - static_cast<std::ptrdiff_t>(std::min(count, lines.size())), lines.end()};
}

struct StationCli : ::testing::Test {
    // Has to stay the first member, because image and records are built from it and members are
    // initialised in the order of their declaration.
    TempFolder folder;
    const std::string image = folder.Write("dsp.hex", sim::demo::DspImageText(20));
    const std::string records = folder.Path() + "/records.jsonl";
};

TEST_F(StationCli, HelpNamesTheJobsTheEnvironmentAndTheExitStatuses) {
    const ProcessResult run = RunProcess(kCli, {"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // Searching backwards from position 0 can only match at the very start, so this asks whether
    // the text begins with the string. The same idiom is used throughout these tests.
    EXPECT_EQ(run.out.rfind("usage: kestrune-station-cli COMMAND [OPTIONS]\n\nFlashes many boards at once", 0), 0u)
        << run.out;
    // Each part begins with a line break, so a name has to open a line of its own in the help; a
    // mention in running text does not count.
    for (const char* part : {"\nCommands:\n  inverter-dsp ", "\n  inverter-mcu ", "\n  inverter-module ",
                             "\n  unit-dsp ", "\n  unit-mcu ", "\n  --port PORT ", "\n  --watch ",
                             "\n  --records FILE ", "\n  --station NAME ", "\nExit status:\n  0 ",
                             "\nEnvironment:\n  SERIAL_COM_MAP ", "\n  SERIAL_TRACE "}) {
        EXPECT_NE(run.out.find(part), std::string::npos) << part;
    }
    const ProcessResult version = RunProcess(kCli, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex("kestrune-station-cli [0-9.]+\n"))) << version.out;
}

TEST_F(StationCli, WhatCannotBeginIsSaidWithStatus2AndNoByteIsSent) {
    // A port that really works, so that a case fails for its own mistake, and one that can show
    // afterwards that nothing was sent to it.
    Board board;
    const std::string port = board.sim.SlavePath();
    struct Case {
        std::vector<std::string> args;
        // The text between the program's name and the end of the line; the comparison below is
        // exact.
        std::string error;
        bool usage;  // the short usage follows the error
        std::string map = "";
    };
    // Some values are chosen to slip past a loose check. 4294986496 is 2^32 + 19200 and would pass
    // as 19200 if it were cut to 32 bits; 019200x has a valid number in front of a stray letter.
    // "--station a" and "--station=b" count as the same option given twice. After "--" nothing is
    // an option any more, so --watch becomes a surplus argument and --port is taken for the
    // command. A port may be COM0 to COM19, while the map takes names up to COM29.
    const std::vector<Case> cases = {
        {{}, "no command given", true},
        {{"flash-all", "--port", port}, "unknown command flash-all", true},
        {{"inverter-dsp"}, "--port is required for inverter-dsp (once per lane)", true},
        {{"inverter-dsp", "--port", port, "--baud", "1234"},
         "--baud 1234: the rate must be 4800, 9600, 19200 or 38400",
         true},
        {{"inverter-mcu", "--port", port, "--baud", "9600"},
         "option --baud does not apply to inverter-mcu",
         true},
        {{"unit-mcu", "--port", port, "--image", image},
         "option --image does not apply to unit-mcu",
         true},
        {{"inverter-dsp", "--port", port, "--image-new", image},
         "option --image-new does not apply to inverter-dsp",
         true},
        {{"inverter-module", "--port", port},
         "--image is required for inverter-module (a module image has no fixed name)",
         true},
        {{"inverter-dsp", "--port", port, "--watch=yes"}, "option --watch takes no value", true},
        {{"inverter-dsp", "--port", port, "--port", port, "--image", image},
         "--port " + port + ": the port is given twice",
         false},
        {{"inverter-dsp", "--port", "/dev/*/ttyUSB0", "--image", image},
         "--port /dev/*/ttyUSB0: wildcards only in the last part of the path",
         false},
        {{"unit-dsp", "--port", "COM20", "--yes"},
         "--port COM20: not a COM name (COM0 to COM19) or a device path",
         false},
        {{"inverter-dsp", "--port", port, "--image", image, "--records",
          folder.Path() + "/gone/r.jsonl"},
         "records file " + folder.Path() +
             "/gone/r.jsonl: cannot open for appending: No such file or directory",
         false},
        {{"unit-dsp", "--port", port, "--image", image},
         "unit-dsp asks first: give --yes when input is no terminal",
         false},
        {{"inverter-dsp", "--port", port, "--baud", "4294986496"},
         "--baud 4294986496: the rate must be 4800, 9600, 19200 or 38400",
         true},
        {{"inverter-dsp", "--port", port, "--baud", "019200x"},
         "--baud 019200x: the rate must be 4800, 9600, 19200 or 38400",
         true},
        {{"inverter-dsp", "--port", port, "--baud", "-9600"},
         "--baud -9600: the rate must be 4800, 9600, 19200 or 38400",
         true},
        {{"inverter-dsp", "--port", port, "--baud"}, "option --baud needs a value", true},
        {{"inverter-dsp", "--port", port, "--records"}, "option --records needs a value", true},
        {{"inverter-dsp", "--port", port, "--frobnicate"}, "unknown option --frobnicate", true},
        {{"inverter-dsp", "--port", port, "--quiet"}, "unknown option --quiet", true},
        {{"inverter-dsp", "unit-dsp", "--port", port}, "unexpected argument unit-dsp", true},
        {{"inverter-dsp", "--port", port, "--image", image, "--image", image},
         "option --image given twice",
         true},
        {{"inverter-dsp", "--port", port, "--baud", "9600", "--baud", "9600"},
         "option --baud given twice",
         true},
        {{"inverter-dsp", "--port", port, "--records", records, "--records", records},
         "option --records given twice",
         true},
        {{"inverter-dsp", "--port", port, "--station", "a", "--station=b"},
         "option --station given twice",
         true},
        {{"inverter-dsp", "--port", port, "--watch", "--watch"},
         "option --watch given twice",
         true},
        {{"unit-dsp", "--port", port, "--yes", "--yes"}, "option --yes given twice", true},
        {{"inverter-dsp", "--port", port, "--json", "--json"}, "option --json given twice", true},
        {{"unit-mcu", "--port", port, "--image-old", image, "--image-old", image},
         "option --image-old given twice",
         true},
        {{"inverter-dsp", "--port", port, "--", "--watch"}, "unexpected argument --watch", true},
        {{"--", "--port", port, "inverter-dsp"}, "unknown command --port", true},
        {{"inverter-dsp", "--port", "COM3", "--image", image},
         "SERIAL_COM_MAP entry \"COM3=pts/9\": pts/9 is not a device path (/dev/...)",
         false,
         "COM3=pts/9"},
        {{"inverter-dsp", "--port", port, "--image", image},
         "SERIAL_COM_MAP entry \"COMX=/dev/null\": COMX is not a COM name (COM0 to COM29)",
         false,
         "COMX=/dev/null"},
        {{"unit-mcu", "--port", port, "--protocol", "old"}, "--protocol old: the protocol must be numbered or legacy",
         true},
        {{"inverter-mcu", "--port", port, "--protocol", "legacy"}, "option --protocol does not apply to inverter-mcu",
         true},
        {{"inverter-dsp", "--port", port, "--image-sha256", "ab12"}, "--image-sha256 ab12: the SHA-256 must be 64 hex digits",
         true},
        {{"inverter-dsp", "--port", port, "--image", image, "--image-sha256", std::string(64, '0'), "--watch"},
         "the image " + image + " has the SHA-256 " + *image::FileSha256(image) + ", not the " + std::string(64, '0') +
             " the station is locked to",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        ProcessOptions options;
        // Set for each case, so that the map comes from the table and not from the shell the tests
        // run in.
        options.env = {{"SERIAL_COM_MAP", c.map}};
        const ProcessResult run = RunProcess(kCli, c.args, options);
        EXPECT_EQ(run.status, 2);
        // Errors go to standard error alone, so a script that reads the output never meets one
        // there.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "kestrune-station-cli: " + c.error + "\n" + (c.usage ? kUsage : ""));
    }
    // One look after all the cases is enough: a byte sent in any of them would still be in the
    // list.
    EXPECT_TRUE(board.sim.Heard().empty());
}

TEST_F(StationCli, EveryLaneRunsOnceAndTheSummaryAndStatusSayWhichFailed) {
    sim::BootloaderOptions unplugged;
    // This board drops its connection after the third line, so its lane ends in write-fail while
    // its neighbours must finish undisturbed.
    unplugged.hangupAfterLine = 3;
    Board good, mute(unplugged), alsoGood;
    const ProcessResult run =
        RunProcess(kCli, {"inverter-dsp", "--port", good.sim.SlavePath(), "--port", mute.sim.SlavePath(), "--port",
                          alsoGood.sim.SlavePath(), "--image", image, "--records", records, "--station", "line-3"},
                   {});
    // One failed lane among three is enough for status 1, although the other two boards hold the
    // image.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(good.Holds(image));
    EXPECT_TRUE(alsoGood.Holds(image));
    const std::vector<std::string> lines = SplitLines(run.out);
    // Builds the pattern for the start of a table row: lane number, port path and "-" for the
    // adapter, as a pty has none. The path can go into the pattern as it is because /dev/pts/N
    // holds no special characters.
    auto lane = [](int n, const Board& board) { return std::to_string(n) + " +" + board.sim.SlavePath() + " +- +"; };
    // The last four lines are the header and one row for each lane. Finished lanes must take less
    // than ten seconds; the time of the failed one is left open.
    ExpectLines(Tail(lines, 4), {"lane +port +adapter +outcome +time", lane(1, good) + "finished +00:0[0-9]",
                                 lane(2, mute) + "write-fail +[0-9:]+", lane(3, alsoGood) + "finished +00:0[0-9]"});
    // One plain line per lane event, each naming its lane.
    for (const std::string& line : std::vector<std::string>(lines.begin(), lines.end() - 4)) {
        EXPECT_TRUE(std::regex_match(line, std::regex("lane [123][ :].*"))) << line;
    }
    EXPECT_NE(run.out.find("lane 2 " + mute.sim.SlavePath() + ": failed (write-fail) in "), std::string::npos)
        << run.out;
    const std::vector<std::string> recorded = FileLines(records);
    ASSERT_EQ(recorded.size(), 3u);
    for (const std::string& record : recorded) {
        EXPECT_EQ(Field(record, "station"), "line-3");
        // Lanes are numbered in the order of their --port options, which makes the unplugged board
        // lane 2. The check goes by the lane field, since records may be written in whatever order
        // the lanes end.
        EXPECT_EQ(Field(record, "outcome"), Field(record, "lane") == "2" ? "write-fail" : "finished");
    }
}

TEST_F(StationCli, EveryJsonEventCarriesItsLane) {
    Board first, second;
    const ProcessResult run = RunProcess(
        kCli, {"inverter-dsp", "--port", first.sim.SlavePath(), "--port", second.sim.SlavePath(), "--image", image,
               "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = SplitLines(run.out);
    // The checks after the loop take the last line, so there has to be one.
    ASSERT_FALSE(lines.empty());
    int results = 0;
    for (const std::string& line : lines) {
        ASSERT_TRUE(line.front() == '{' && line.back() == '}') << line;
        const std::string type = Field(line, "type");
        // The summary speaks for the whole station and is the one type of record here that carries
        // no lane.
        if (type == "summary") continue;
        EXPECT_TRUE(std::regex_match(Field(line, "lane"), std::regex("[12]"))) << line;
        EXPECT_TRUE(type == "lane" || type == "log" || type == "error" || type == "progress" || type == "result")
            << line;
        if (type == "result") {
            ++results;
            EXPECT_EQ(Field(line, "outcome"), "finished");
            // No --station was given, so the program has to supply a name itself.
            EXPECT_FALSE(Field(line, "station").empty());
        }
    }
    // Each lane gives exactly one result, however many log and progress events come before it.
    EXPECT_EQ(results, 2);
    EXPECT_EQ(Field(lines.back(), "type"), "summary");
    EXPECT_EQ(Field(lines.back(), "exit_status"), "0");
}

// The top-level keys of a flat JSON record, in order.
std::vector<std::string> Keys(const std::string& record) {
    std::vector<std::string> keys;
    // The raw string needs its own delimiter because the pattern contains a bracket followed by a
    // quote, which would end a plain one. The name has to follow an opening brace or a comma and
    // be followed by a colon, so a text value is not taken for a key.
    const std::regex key(R"re([{,]"([a-z_]+)":)re");
    // The iterator refers to the regex without copying it, so key has to be a named object that
    // outlives the loop.
    for (auto it = std::sregex_iterator(record.begin(), record.end(), key);
         it != std::sregex_iterator(); ++it) {
        // Group 1 is the name without its quotes.
        keys.push_back((*it)[1]);
    }
    return keys;
}

// Every record the station writes is one the schema knows: its events, its board records
// (on the output and in the records file) and its summary, for boards that finish and for
// an image that is refused (at the start, before any lane).
TEST_F(StationCli, EveryRecordMatchesTheSchema) {
    // The first 200 characters of a sound image, so the file stops long before its end.
    const std::string damaged = folder.Write("cut.hex", sim::demo::DspImageText(20).substr(0, 200));
    for (const std::string& file : {image, damaged}) {
        SCOPED_TRACE(file);
        Board first, second;
        // Records are appended, so without this the second pass would find those of the first.
        std::filesystem::remove(records);
        const ProcessResult run =
            RunProcess(kCli, {"inverter-dsp", "--port", first.sim.SlavePath(), "--port",
                              second.sim.SlavePath(), "--image", file, "--records", records,
                              "--station", "line-1", "--json"});
        // The damaged image stops the station before it begins (2), which is not the same as a
        // board that fails (1).
        EXPECT_EQ(run.status, file == image ? 0 : 2) << run.err;
        EXPECT_EQ(cli_test::SchemaViolations(run.out), "");
        // Only the sound image gets as far as board records. For the other, the schema check
        // covers what was printed, the error has to name the damage, and neither board may have
        // heard a byte.
        if (file == image) {
            EXPECT_EQ(cli_test::SchemaViolations(cli_test::ReadWholeFile(records)), "");
            EXPECT_EQ(FileLines(records).size(), 2u);
        } else {
            EXPECT_NE(run.err.find("cut.hex damaged at line"), std::string::npos) << run.err;
            EXPECT_TRUE(first.sim.Heard().empty());
            EXPECT_TRUE(second.sim.Heard().empty());
        }
    }
}

// A board run's record is the single command's result record, the same fields with the
// same values, and the lane and station after them.
TEST_F(StationCli, ABoardRecordIsTheSingleCommandsRecordWithItsLane) {
    // Two fresh boards, so that the second run starts from the same state as the first and the
    // values can be compared.
    Board alone, inLane;
    const ProcessResult single = RunProcess(
        KESTRUNE_CLI_PATH, {"dsp", "--port", alone.sim.SlavePath(), "--image", image, "--json"});
    ASSERT_EQ(single.status, 0) << single.err;
    // The result record is the last line that the single command prints.
    const std::string result = SplitLines(single.out).back();
    const ProcessResult station =
        RunProcess(kCli, {"inverter-dsp", "--port", inLane.sim.SlavePath(), "--image", image,
                          "--records", records, "--station", "line-1"});
    ASSERT_EQ(station.status, 0) << station.err;
    const std::vector<std::string> recorded = FileLines(records);
    ASSERT_EQ(recorded.size(), 1u);
    std::vector<std::string> keys = Keys(result);
    // The expected order is the single command's keys with the two station fields at the end. A
    // field added to one program but not to the other fails here.
    keys.insert(keys.end(), {"lane", "station"});
    EXPECT_EQ(Keys(recorded[0]), keys);
    // Fields that depend on the run itself, such as the port, are left out because they differ
    // between the two boards.
    for (const char* same :
         {"type", "version", "image", "image_sha256", "image_size", "image_blocks",
          "written_blocks", "device_sum", "outcome", "exit_status"}) {
        EXPECT_EQ(Field(recorded[0], same), Field(result, same)) << same;
    }
    EXPECT_EQ(Field(recorded[0], "lane"), "1");
    EXPECT_EQ(Field(recorded[0], "station"), "line-1");
}

TEST_F(StationCli, OnATerminalATableShowsEveryLane) {
    Board first, second;
    ProcessOptions options;
    // The table is drawn only when the output is a terminal; the other tests get plain lines.
    options.terminal = true;
    const ProcessResult run = RunProcess(
        kCli, {"inverter-dsp", "--port", first.sim.SlavePath(), "--port", second.sim.SlavePath(), "--image", image},
        options);
    EXPECT_EQ(run.status, 0) << run.err;
    // The last drawing of the table: a header and a row for each lane.
    const std::size_t last = run.out.rfind("#   port");
    // Without this stop, substr below would throw on a position that was not found.
    ASSERT_NE(last, std::string::npos) << run.out;
    std::vector<std::string> table;
    for (std::string line : SplitLines(run.out.substr(last))) {
        // Removes carriage returns and escape sequences such as "\x1b[2K", so that the patterns
        // and the width check see only the characters shown. A line that held nothing else is then
        // dropped.
        line = std::regex_replace(line, std::regex("\r|\x1b\\[[0-9]*[A-Za-z]"), "");
        if (!line.empty()) table.push_back(line);
    }
    // The header and two rows at least; other lines may follow the table.
    ASSERT_GE(table.size(), 3u);
    for (int lane = 1; lane <= 2; ++lane) {
        const Board& board = lane == 1 ? first : second;
        // A path by its own name (/dev/pts/7 as 7).
        const std::string name = std::filesystem::path(board.sim.SlavePath()).filename().string();
        // The header has index 0, so a lane's row sits at its own number. A finished lane shows a
        // bar of ten marks at 100%.
        EXPECT_TRUE(std::regex_match(table[static_cast<std::size_t>(lane)],
                                     std::regex(std::to_string(lane) + " +" + name +
                                                " +- +finished +\\[#{10}\\] 100% 00:0[0-9] +finished")))
            << table[static_cast<std::size_t>(lane)];
    }
    // Holds for all that follows the last header too, so that neither the table nor the lines
    // after it grow past 99 characters.
    for (const std::string& line : table) EXPECT_LT(line.size(), 100u) << line;
}

// Ctrl-C, SIGTERM or a dropped SSH connection: every lane stops as Exit does, each run's
// record is on the disk, the ports are as they were, and the next station resumes.
TEST_F(StationCli, AStopSignalEndsEveryLaneWithItsRecordOnTheDisk) {
    // Much larger than the fixture's image, so that the run is still under way when the signal
    // arrives.
    const std::string big = folder.Write("big.hex", sim::demo::DspImageText(300));
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        // Each signal starts with no records file, so the count of two below belongs to this round
        // alone.
        std::remove(records.c_str());
        PacedBoards paced(2);
        std::vector<std::string> args = {"inverter-dsp", "--image", big, "--records", records};
        for (const std::string& arg : paced.PortArguments()) args.push_back(arg);
        Process station(kCli, args);
        // The signal must not come before part of the image has gone out, or there would be
        // nothing to interrupt and nothing to resume.
        ASSERT_TRUE(paced.WaitHeard(30));
        // Ctrl-C goes through a helper that also waits until the program has taken it; the other
        // two signals are simply sent.
        if (signal == SIGINT) {
            ASSERT_TRUE(cli_test::InterruptAndWaitTaken(station.Pid()));
        } else {
            station.Signal(signal);
        }
        const ProcessResult run = station.Wait();
        // All three signals end in 130. The usual 128 plus the signal's number would make it 143
        // for SIGTERM and 129 for SIGHUP.
        EXPECT_EQ(run.status, 130) << run.err;
        ExpectRecords(records, 2, "interrupted");
        paced.ExpectSettingsRestored();
        // The resume is the same whichever signal stopped the run; a resumed run first
        // waits out the inverter's 27 s, so it is run once.
        if (signal != SIGINT) continue;
        std::vector<std::size_t> sent;
        const auto& boards = paced.boards;
        // Taken before the second run, because the boards go on adding to the same lists. The
        // count marks where the resumed run's numbers will begin.
        for (const auto& board : boards) sent.push_back(board->bootloader->DataNumbers().size());
        // The very same arguments: resuming needs no option of its own.
        const ProcessResult again = RunProcess(kCli, args);
        EXPECT_EQ(again.status, 0) << again.err;
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(boards[i]->Holds(big));
            const std::vector<int> numbers = boards[i]->bootloader->DataNumbers();
            ASSERT_GT(numbers.size(), sent[i]);
            // If 12 numbers had arrived before the stop, index 12 holds the first one of the
            // second run. A run from the beginning would have 1 there. The size check above makes
            // sure that this index exists.
            EXPECT_GT(numbers[sent[i]], 1);  // resumed: only the rest went out
        }
        // Two interrupted records and two from the resumed run: the second station appends and
        // does not replace.
        EXPECT_EQ(FileLines(records).size(), 4u);
    }
}

// With --watch too: the boards in flight finish, no new board starts, and the station ends
// by itself with status 1 (no Ctrl-C needed).
TEST_F(StationCli, ARecordsFileThatCannotBeWrittenIsALineFault) {
    // /dev/full can be opened for writing, but each write to it fails with "No space left on
    // device". The station therefore starts normally and meets the fault only with its first
    // record.
    const std::string fault =
        "station: the records file cannot be written (/dev/full: cannot write the record: No space "
        "left on "
        "device): no lane starts a new board\n";
    {
        Board first, second;
        const ProcessResult run =
            RunProcess(kCli, {"inverter-dsp", "--port", first.sim.SlavePath(), "--port",
                              second.sim.SlavePath(), "--image", image, "--records", "/dev/full"});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.out.find(fault), std::string::npos) << run.out;
        const std::vector<std::string> lines = SplitLines(run.out);
        // Both boards were flashed and say so, but the row adds that the record is missing, and
        // the status is 1 although no board failed.
        ExpectLines(Tail(lines, 2),
                    {"1 .* finished, no record +00:0[0-9]", "2 .* finished, no record +00:0[0-9]"});
    }
    // With --watch the station ends by itself: the lane whose board comes later never starts.
    LinkFolder links;
    Board board;
    ProcessOptions options;
    options.input = "1\n";  // the port is there from the start: the operator starts it
    // The second port is a link that is never plugged, so lane 2 would wait for ever. Only the
    // records fault can end this station, and the test would hang if it did not.
    const ProcessResult run = RunProcess(
        kCli,
        {"inverter-dsp", "--port", board.sim.SlavePath(), "--port", links.PathOf("usb-FTDI_B2"),
         "--image", image, "--records", "/dev/full", "--watch"},
        options);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.out.find(fault), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("lane 2: not started: the records file cannot be written"),
              std::string::npos)
        << run.out;
    // The lane that was already running is not cut off by the fault: its board gets the whole
    // image.
    EXPECT_TRUE(board.Holds(image));
}

// The station raises its soft descriptor limit to the hard one and says so; under a hard
// limit too low for its lanes it says why it cannot begin, before any port is touched,
// instead of failing lanes on ports and images that are sound.
TEST_F(StationCli, ADescriptorLimitIsRaisedOrTheStationSaysItHasNoRoom) {
    Board first, second;
    const std::vector<std::string> lanes = {"inverter-dsp", "--port",  first.sim.SlavePath(), "--port",
                                            second.sim.SlavePath(), "--image", image};
    // The shell sets the limit and then replaces itself with the station, which inherits it. After
    // the script text, sh takes the first argument as $0 and the rest as "$@", so the program's
    // path and its arguments pass through without being split or quoted again.
    auto underLimit = [&](const std::string& ulimit) {
        std::vector<std::string> args = {"-c", ulimit + " && exec \"$0\" \"$@\"", kCli};
        args.insert(args.end(), lanes.begin(), lanes.end());
        return RunProcess("/bin/sh", args);
    };
    // Without -H or -S, ulimit sets the soft and the hard limit together, so the station has no
    // way to raise it.
    const ProcessResult refused = underLimit("ulimit -n 24");
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(std::regex_match(refused.err,
                                 std::regex("kestrune-station-cli: 2 lanes need more file descriptors than the limit of "
                                            "24 leaves room for \\(0 lanes\\): raise the hard limit \\(ulimit -Hn, "
                                            "LimitNOFILE= of a service\\)\n")))
        << refused.err;
    // The refusal has to come before the ports are used, so this board has heard nothing and is
    // still fresh for the second run.
    EXPECT_TRUE(first.sim.Heard().empty());

    // -S lowers only the soft limit. The hard one stays where it was, which leaves the station
    // room to raise it.
    const ProcessResult raised = underLimit("ulimit -Sn 24");
    EXPECT_EQ(raised.status, 0) << raised.err;
    // The new limit and the number of lanes depend on the machine's hard limit, so the pattern
    // accepts any number for both.
    EXPECT_TRUE(std::regex_search(raised.out,
                                  std::regex("\nstation: file descriptor limit raised from 24 to [0-9]+: room for [0-9]+ lanes\n")))
        << raised.out;
    EXPECT_TRUE(first.Holds(image));
    EXPECT_TRUE(second.Holds(image));
}

// --log-dir: each board run's whole log, stamped, in a file of its own that its record names.
TEST_F(StationCli, EachBoardsLogGoesToAFileItsRecordNames) {
    Board good, second;
    const std::string logs = folder.Path() + "/logs";
    // The folder has to be there beforehand: the station does not create it, as the refusal at the
    // end of this test shows.
    std::filesystem::create_directory(logs);
    const ProcessResult run =
        RunProcess(kCli, {"inverter-dsp", "--port", good.sim.SlavePath(), "--port", second.sim.SlavePath(), "--image",
                          image, "--records", records, "--station", "line-3", "--log-dir", logs});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> recorded = FileLines(records);
    ASSERT_EQ(recorded.size(), 2u);
    for (const std::string& record : recorded) {
        const std::string file = Field(record, "log_file");
        SCOPED_TRACE(file);
        // The name starts with the station and the lane, so two lanes of one station cannot share
        // a file.
        EXPECT_EQ(file.rfind(logs + "/line-3-lane" + Field(record, "lane") + "-", 0), 0u);
        const std::vector<std::string> lines = FileLines(file);
        // Guards the first and last line used below, and asks for more than a header and a closing
        // line.
        ASSERT_GT(lines.size(), 5u);
        EXPECT_EQ(lines[0].rfind("# inverter-dsp on ", 0), 0u) << lines[0];
        // Starts at 1 because the header line carries no stamp. The others begin with seconds to
        // three decimals, padded on the left with spaces.
        for (std::size_t i = 1; i < lines.size(); ++i) {
            EXPECT_TRUE(std::regex_match(lines[i], std::regex(" *[0-9]+\\.[0-9]{3} .+"))) << lines[i];
        }
        // Closing the port comes last in a run, so finding it here shows that the log was written
        // to its end.
        EXPECT_TRUE(lines.back().ends_with(" Com was closed")) << lines.back();
    }
    const ProcessResult refused = RunProcess(
        kCli, {"inverter-dsp", "--port", good.sim.SlavePath(), "--image", image, "--log-dir", logs + "/gone"});
    // A missing log folder is found before the run begins, not when the first board has already
    // been flashed.
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "kestrune-station-cli: --log-dir " + logs + "/gone: no such folder\n");
}

// The wire trace of many lanes at once names each line's lane and port, on the job's own
// thread too (the unit's job runs on a thread of its own).
TEST_F(StationCli, TheWireTraceNamesItsLane) {
    for (const char* job : {"inverter-dsp", "unit-dsp"}) {
        SCOPED_TRACE(job);
        const bool unit = std::string(job) == "unit-dsp";
        // The two jobs need different simulators. Both lists live until the end of the round, so
        // the ptys stay open while the station runs.
        std::vector<std::unique_ptr<UnitBoard>> units;
        std::vector<std::unique_ptr<Board>> inverters;
        std::vector<std::string> ports;
        for (int i = 0; i < 2; ++i) {
            if (unit) {
                units.push_back(std::make_unique<UnitBoard>());
                ports.push_back(units.back()->sim.SlavePath());
            } else {
                inverters.push_back(std::make_unique<Board>());
                ports.push_back(inverters.back()->sim.SlavePath());
            }
        }
        ProcessOptions options;
        options.env["SERIAL_TRACE"] = "1";
        // unit-dsp asks for confirmation and needs --yes here, as its input is no terminal;
        // inverter-dsp accepts the option as well, so one call serves both.
        const ProcessResult run = RunProcess(
            kCli, {job, "--port", ports[0], "--port", ports[1], "--image", image, "--yes"}, options);
        EXPECT_EQ(run.status, 0) << run.err;
        std::size_t traced[2] = {0, 0};
        for (const std::string& line : SplitLines(run.err)) {
            const bool wire = line.find(" TX ") != std::string::npos || line.find(" RX ") != std::string::npos;
            // Standard error may carry other lines too; only those marked TX or RX are held to the
            // rule.
            if (!wire) continue;
            // The colon after the port is part of the comparison, so /dev/pts/1 is not found in a
            // line about /dev/pts/12.
            const bool first = line.rfind("lane 1 " + ports[0] + ": ", 0) == 0;
            const bool second = line.rfind("lane 2 " + ports[1] + ": ", 0) == 0;
            EXPECT_TRUE(first || second) << line;
            ++traced[first ? 0 : 1];
        }
        // Both lanes need a fair number of lines of their own. A total would hide a lane that was
        // never traced.
        EXPECT_GT(traced[0], 20u);
        EXPECT_GT(traced[1], 20u);
    }
}

// With --watch the operator starts a lane whose board is there; its number and Enter on
// standard input (a script can do it too).
TEST_F(StationCli, TheOperatorStartsALaneByItsNumber) {
    LinkFolder links;
    Board board;
    // Plugged before the station starts, so the glob matches it at once and it becomes lane 1.
    links.Plug("usb-FTDI_A1", board.sim.SlavePath());
    ProcessOptions options;
    // Lane 7 does not exist. The station has to say so and go on reading, or the 1 that follows
    // would never start the board.
    options.input = "7\n1\n";
    Process station(kCli, {"inverter-dsp", "--port", links.PathOf("usb-*"), "--image", image, "--watch",
                           "--records", records}, options);
    // The lane has begun its run.
    ASSERT_TRUE(board.sim.WaitHeard(1, 60000));
    // A watching station waits for the next board and does not end by itself, so it has to be
    // interrupted.
    ASSERT_TRUE(cli_test::InterruptAndWaitTaken(station.Pid()));
    const ProcessResult run = station.Wait();
    EXPECT_EQ(run.status, 130);
    EXPECT_NE(run.out.find("station: there is no lane 7\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("station: lane 1 started\n"), std::string::npos) << run.out;
    // The board that was stopped in its run still gets its record.
    EXPECT_EQ(FileLines(records).size(), 1u);
    // The shift's count ends the summary: the board in flight was stopped.
    EXPECT_TRUE(std::regex_search(run.out, std::regex("\nshift: 1 board, 0 finished, 1 failed: yield 0\\.0 %, "
                                                      "[0-9.]+ boards/h\n$")))
        << run.out;
}

// A glob that matches nothing yet is said, so that a station with no lane does not look hung.
TEST_F(StationCli, AWatchedGlobThatMatchesNothingYetIsSaid) {
    LinkFolder links;
    Board board;
    ProcessOptions options;
    // Starts lane 1, the port named outright. The glob has no match and so no lane of its own to
    // start.
    options.input = "1\n";
    const std::string glob = links.PathOf("usb-*");
    Process station(kCli,
                    {"inverter-dsp", "--port", board.sim.SlavePath(), "--port", glob, "--image",
                     image, "--watch"},
                    options);
    // Lane 1 has begun its run: the station is past its start.
    ASSERT_TRUE(board.sim.WaitHeard(1, 60000));
    ASSERT_TRUE(cli_test::InterruptAndWaitTaken(station.Pid()));
    const ProcessResult run = station.Wait();
    EXPECT_EQ(run.status, 130);
    // The message repeats the pattern as it was given, so an operator can spot a wrong path in it.
    EXPECT_NE(run.out.find("station: watching " + glob +
                           ": nothing matches it yet; each match that comes is a lane\n"),
              std::string::npos)
        << run.out;
}

// The shift's yield from the records of two stations that ran against simulated boards:
// per station, per image, and the one failure with the cause its record gives.
TEST_F(StationCli, TheReportCountsTheRecordsOfTwoStations) {
    // Only the fourth board drops out, so the two stations together have three finished boards out
    // of four.
    sim::BootloaderOptions unplugged;
    unplugged.hangupAfterLine = 3;
    Board a1, a2, b1, b2(unplugged);
    const std::string other = folder.Path() + "/line-2.jsonl";
    const ProcessResult first = RunProcess(
        kCli, {"inverter-dsp", "--port", a1.sim.SlavePath(), "--port", a2.sim.SlavePath(),
               "--image", image, "--records", records, "--station", "line-1"});
    ASSERT_EQ(first.status, 0) << first.err;
    const ProcessResult second = RunProcess(
        kCli, {"inverter-dsp", "--port", b1.sim.SlavePath(), "--port", b2.sim.SlavePath(),
               "--image", image, "--records", other, "--station", "line-2"});
    ASSERT_EQ(second.status, 1) << second.err;
    // Stays empty if no record failed, and the check after the loop then stops the test. The
    // reason is read from the record and not written out here, because the report has to repeat it
    // word for word.
    std::string failure;
    for (const std::string& record : FileLines(other)) {
        if (Field(record, "outcome") != "finished") failure = record;
    }
    ASSERT_EQ(Field(failure, "outcome"), "write-fail");
    const std::string sha = image::FileSha256(image).value_or("");

    const ProcessResult json = RunProcess(kCli, {"report", "--json", records, other});
    // The report ends with 0 although it counts a failed board: its status tells whether the files
    // could be read, not how the boards did.
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.err, "");
    EXPECT_EQ(cli_test::SchemaViolations(json.out), "");
    ASSERT_EQ(SplitLines(json.out).size(), 1u);
    // Builds the run of counts that each group in the JSON ends with, closing brace included. The
    // percentage is passed as text so that its one decimal is compared as well: 100.0, not 100.
    const auto counts = [](int boards, int finished, int failed, const char* percent) {
        return "\"boards\":" + std::to_string(boards) +
               ",\"finished\":" + std::to_string(finished) +
               ",\"unverified\":0,\"failed\":" + std::to_string(failed) +
               ",\"yield_percent\":" + percent + "}";
    };
    // The yield is finished boards over all boards: 3 of 4 is 75.0, 2 of 2 is 100.0, 1 of 2 is
    // 50.0, and the lane with the unplugged board has 0.0. All four boards took the same image, so
    // there is one image group with the totals.
    for (const std::string& part :
         {"\"files\":2,\"not_records\":[],\"all\":{" + counts(4, 3, 1, "75.0"),
          "{\"station\":\"line-1\"," + counts(2, 2, 0, "100.0"),
          "{\"station\":\"line-2\"," + counts(2, 1, 1, "50.0"),
          "{\"station\":\"line-2\",\"lane\":2," + counts(1, 0, 1, "0.0"),
          "\"images\":[{\"image_sha256\":\"" + sha + "\"," + counts(4, 3, 1, "75.0") + "]",
          "\"failures\":[{\"outcome\":\"write-fail\",\"reason\":\"" + Field(failure, "reason") +
              "\",\"boards\":1}]"}) {
        EXPECT_NE(json.out.find(part), std::string::npos) << part << "\n" << json.out;
    }

    const ProcessResult text = RunProcess(kCli, {"report", records, other});
    ASSERT_EQ(text.status, 0) << text.err;
    // The counts come first in the text, ahead of the tables.
    EXPECT_EQ(text.out.rfind(
                  "4 boards from 2 files: 3 finished, 0 unverified, 1 failed: yield 75.0 %\n", 0),
              0u)
        << text.out;
    EXPECT_NE(text.out.find("\n        1  write-fail: " + Field(failure, "reason") + "\n"),
              std::string::npos)
        << text.out;
}

// One board's record as the station writes it, with what a case needs besides.
std::string BoardRecord(const std::string& station, int lane, const std::string& outcome,
                        const std::string& started, int durationMs, const std::string& more = "") {
    // Returns the record without a line break. Whatever is passed as more goes between two fields
    // and has to end with a comma. The end time is always half a second after the start, whatever
    // durationMs says, so a report that took the run time from the two stamps would give other
    // figures. The texts are not escaped, so callers must not pass quotes or backslashes.
    return "{\"type\":\"result\",\"command\":\"inverter-dsp\",\"version\":\"1.0.0\",\"port\":\"/"
           "dev/ttyUSB" +
           std::to_string(lane) + "\",\"device\":\"/dev/ttyUSB" + std::to_string(lane) +
           "\",\"usb_serial\":null,\"image\":\"dsp.hex\",\"image_sha256\":\"" +
           std::string(64, 'a') +
           "\",\"image_size\":100,\"image_blocks\":4,\"written_blocks\":4,\"device_sum\":null,"
           "\"outcome\":\"" +
           outcome + "\"," + more + "\"exit_status\":0,\"started\":\"2026-12-21T" + started +
           ".000Z\",\"ended\":\"2026-12-21T" + started +
           ".500Z\",\"duration_ms\":" + std::to_string(durationMs) +
           ",\"lane\":" + std::to_string(lane) + ",\"station\":\"" + station + "\"}";
}

// The edge cases a shift's files hold: an unverified board and its cause, a failure with
// its reason, a board without an image, and lines that are not records (a torn one after a
// full disk, the summary, a record in another form), each named and none guessed.
TEST_F(StationCli, TheReportNamesEveryLineThatIsNotARecord) {
    const std::string record = BoardRecord("east", 1, "finished", "08:59:59", 12000);
    const std::string shift = folder.Write(
        "east.jsonl",
        record + "\n" +
            BoardRecord("east", 2, "unverified", "09:00:01", 13000,
                        "\"unverified_reason\":\"no-sum\",") +
            "\n" + record.substr(0, 80) + "\n" +                           // torn
            "{\"type\":\"summary\",\"lanes\":[],\"exit_status\":0}\n" +    // not a board
            "\n" +                                                         // empty
            BoardRecord("east", 0, "finished", "09:10:00", 1000) + "\n" +  // no such lane
            BoardRecord("east", 1, "finish", "09:10:00", 1000) + "\n" +    // no such outcome
            std::regex_replace(record, std::regex("\"lane\":1"), "\"lane\":\"1\"") +
            "\n" +                    // lane as text
            record + record + "\n" +  // two glued
            BoardRecord("east", 1, "write-fail", "09:30:00", 4000,
                        "\"reason\":\"the device refused line 40 <NAK>\",\"at_block\":2,") +
            "\n");
    // This file does not end with a line break, and its one record still counts. The image hash is
    // replaced by null, as for a board that was refused at its port before an image came into
    // play.
    const std::string noImage = folder.Write(
        "west.jsonl",
        std::regex_replace(
            BoardRecord("west", 1, "port-refused", "10:00:00", 0, "\"reason\":\"busy\","),
            std::regex("\"image_sha256\":\"a+\""), "\"image_sha256\":null"));
    const std::string page = folder.Path() + "/shift.html";
    const ProcessResult text = RunProcess(kCli, {"report", shift, noImage, "--html", page});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.err, "");
    // A rejected line is named by its file and its number, counted from 1.
    const std::string n = shift + ":";
    // Four boards with one finished give 25.0 %; the unverified one does not add to the yield. The
    // start decides the hour, so 08:59:59 falls under 08:00 and 09:00:01 under 09:00. The run
    // times are 0, 4, 12 and 13 seconds, and with an even count the median is the mean of the
    // middle two: (4 + 12) / 2 = 8.0. Hashes are cut to 16 characters here.
    EXPECT_EQ(text.out,
              "4 boards from 2 files: 1 finished, 1 unverified, 2 failed: yield 25.0 %\n" + n +
                  "3: not a record\n" + n + "4: not a record\n" + n + "5: not a record\n" + n +
                  "6: not a record\n" + n + "7: not a record\n" + n + "8: not a record\n" + n +
                  "9: not a record\n"
                  "7 lines not a record, not counted\n"
                  "\n"
                  "Per station:\n"
                  "  station  boards finished unverified  failed  yield\n"
                  "  east          3        1          1       1  33.3%\n"
                  "  west          1        0          0       1   0.0%\n"
                  "\n"
                  "Per lane:\n"
                  "  lane         boards finished unverified  failed  yield\n"
                  "  east lane 1       2        1          0       1  50.0%\n"
                  "  east lane 2       1        0          1       0   0.0%\n"
                  "  west lane 1       1        0          0       1   0.0%\n"
                  "\n"
                  "Per image:\n"
                  "  image_sha256      boards finished unverified  failed  yield\n"
                  "  (none)                 1        0          0       1   0.0%\n"
                  "  aaaaaaaaaaaaaaaa       3        1          1       1  33.3%\n"
                  "\n"
                  "Per hour (UTC, by start):\n"
                  "  hour              boards finished unverified  failed  yield\n"
                  "  2026-12-21 08:00       1        1          0       0 100.0%\n"
                  "  2026-12-21 09:00       2        0          1       1   0.0%\n"
                  "  2026-12-21 10:00       1        0          0       1   0.0%\n"
                  "\n"
                  "Not finished, by outcome and cause:\n"
                  "        1  port-refused: busy\n"
                  "        1  unverified: no-sum\n"
                  "        1  write-fail: the device refused line 40 <NAK>\n"
                  "\n"
                  "Run time: min 0.0 s, median 8.0 s, max 13.0 s\n");

    const ProcessResult json = RunProcess(kCli, {"report", "--json", shift, noImage});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(cli_test::SchemaViolations(json.out), "");
    EXPECT_NE(json.out.find("\"not_records\":[{\"file\":\"" + shift + "\",\"line\":3},"),
              std::string::npos)
        << json.out;
    // A board without an image keeps null in the JSON, where the text table shows (none).
    EXPECT_NE(json.out.find("{\"image_sha256\":null,\"boards\":1,"), std::string::npos) << json.out;
    // The same run times as in the text, but in whole milliseconds.
    EXPECT_NE(json.out.find("\"duration_ms\":{\"min\":0,\"median\":8000,\"max\":13000}}"),
              std::string::npos)
        << json.out;

    // The page holds the same tables and needs nothing from outside itself.
    const std::string html = cli_test::ReadWholeFile(page);
    EXPECT_EQ(html.rfind("<!DOCTYPE html>\n", 0), 0u);
    EXPECT_NE(html.find("</html>\n"), std::string::npos);
    // The page gives the hash in full, unlike the text, and writes the angle brackets of the
    // reason as entities so that a browser shows them and does not read them as a tag.
    for (const std::string& part : std::vector<std::string>{
             "<h2>Per station</h2>", "<h2>Per lane</h2>", "<h2>Per image</h2>",
             "<h2>Per hour (UTC, by start)</h2>",
             "<tr><td>east</td><td>3</td><td>1</td><td>1</td><td>1</td><td>33.3 %</td></tr>",
             "<td>" + std::string(64, 'a') + "</td>",
             "<td>the device refused line 40 &lt;NAK&gt;</td>", "<li>" + shift + ":9</li>",
             "<td>0.0 s</td><td>8.0 s</td><td>13.0 s</td>"}) {
        EXPECT_NE(html.find(part), std::string::npos) << part;
    }
    // Each of the first six would let the page load or link to something else. The last would mean
    // that a record's text had reached the page unescaped.
    for (const char* outside : {"src=", "href=", "<link", "<script", "url(", "@import", "<NAK>"}) {
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;
    }
}

// Files the report cannot read end it with status 2 before any word on its output.
TEST_F(StationCli, TheReportRefusesWhatItCannotRead) {
    // A file that can be read goes along in several cases: one bad argument must stop the whole
    // report, whether it comes before or after the good one.
    const std::string good =
        folder.Write("good.jsonl", BoardRecord("east", 1, "finished", "08:00:00", 1000) + "\n");
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"report"}, "report needs FILE..."},
        {{"report", good, folder.Path() + "/none.jsonl"},
         "cannot read " + folder.Path() + "/none.jsonl: No such file or directory"},
        {{"report", folder.Path(), good}, "cannot read " + folder.Path() + ": a folder"},
        {{"report", good, "--html", folder.Path() + "/no/such/page.html"},
         "cannot write " + folder.Path() + "/no/such/page.html"},
        {{"report", good, "--watch"}, "option --watch does not apply to report"},
        {{"inverter-dsp", "--port", "/dev/null", "--html", "x.html"},
         "option --html does not apply to inverter-dsp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ProcessResult run = RunProcess(kCli, c.args);
        EXPECT_EQ(run.status, 2);
        // Nothing is printed even when the good file came first, so a reader never takes part of
        // the counts for the whole.
        EXPECT_EQ(run.out, "");
        // Only the start is compared, because some of these errors may be followed by the short
        // usage.
        EXPECT_EQ(run.err.rfind("kestrune-station-cli: " + c.error + "\n", 0), 0u) << run.err;
    }
}

}  // namespace
}  // namespace station_test
