// The real program, run in a fresh folder with its arguments and its keyboard fed from a
// text: what it prints, the output file it leaves (or does not), and its exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "HexbinTestSupport.h"

namespace {

using namespace hexbin_test;

// Compared character for character, blanks before line ends included, in front of the console text
// of each case whose banner flag is set.
const std::string kBanner =
    "\n"
    "     Halcyra Extended Hex to Binary converter V2.2 \n"
    "     Firmware image preparation tool for the Kestrune service kit \n"
    "Max conversion size : 256 K bytes\n"
    "\n";

// The questions end without a line feed, and the keyboard text is not part of the captured output,
// so in the expected console one question follows directly on the other.
const std::string kAskInput = "Input HEX file name: ";
std::string AskOutput(const std::string& d) {
    // d is the default name: the input name up to its first period, plus .BIN. That period may
    // stand in a folder name, so dir.d/prog.hex gives dir.BIN and ./PROG.HEX gives .BIN.
    return "Output BIN file name[" + d + "]: ";
}
std::string AskFormat(const std::string& d) {
    return "HEX file format \n<I>ntel /<M>otorola [" + d + "] : ";
}
std::string AskSegment(const std::string& d) {
    return "Input CODE segment address[" + d + "]: ";
}
std::string AskStart(const std::string& d) {
    return "Input start address[" + d + "]: ";
}

std::string IntelHeader(const std::string& segment) {
    // segment has to be given as the program prints it, four upper-case digits: the answer f000 is
    // expected as F000.
    return "INTEL Extended Hex to Binary converter\n"
           "The address not between " +
           segment + ":0000 and next 256 K bytes will be skip out\n";
}
std::string MotorolaHeader(const std::string& start) {
    return "MOTOROLA S1,S2,S3 Hex to Binary converter\n"
           "The address not between " +
           start + " and next 256 K bytes will be skip out\n";
}
std::string IntelDone(const std::string& segment = "0000") {
    // The console of a run that succeeds, from the start of the conversion. Failing cases put the
    // parts together themselves, since a read or write error takes the place of the last line.
    return "Wait...\n" + IntelHeader(segment) + "Convert complete \n";
}
std::string MotorolaDone(const std::string& start = "00000000") {
    return "Wait...\n" + MotorolaHeader(start) + "Convert complete \n";
}
const std::string kNotFound = "Input HEX file not found!\n";
const std::string kFormatError = "Hex format type error!\n";
const std::string kWriteError = "Output BIN file write error \n";

// Ramp(0, 32) in each form, so every good conversion of a standard file gives the same bytes.
const std::string kProgHex =
    IntelRecord(0, 0, Ramp(0, 16)) + IntelRecord(0, 0x10, Ramp(0x10, 16)) + IntelEnd();
// The S0 header and the S9 end record add no data, so this file and kProgHex both convert to
// kProgBytes.
const std::string kProgS19 = SRecord(0, 0, "PROG") + SRecord(1, 0, Ramp(0, 16)) +
                             SRecord(1, 0x10, Ramp(0x10, 16)) + SRecord(9, 0, "");
const std::string kProgBytes = Ramp(0, 32);
// Differs from the converted images expected here, so a case can tell an output that was kept from
// one that was replaced.
const std::string kOldBytes = "bytes of an earlier run";

// Files every case finds in its folder.
std::vector<std::pair<std::string, std::string>> StandardFiles() {
    // GAPS.HEX leaves 0x00 to 0xFF and 0x110 to 0x1FF without data. TOP.HEX starts at 0x3FFF8 and
    // runs 8 bytes over the top of the window; NONE.HEX lies at 0x40000, the first place above it.
    // The file --help is there to be opened as ./--help, where the folder in front keeps the name
    // from being taken as an option.
    return {
        {"PROG.HEX", kProgHex},
        {"PROG.S19", kProgS19},
        {"PROG", kProgHex},
        {"dir.d/prog.hex", kProgHex},
        {"GAPS.HEX",
         IntelRecord(0, 0x100, Ramp(1, 16)) + IntelRecord(0, 0x200, Ramp(0x81, 16)) + IntelEnd()},
        {"TOP.HEX", IntelSegment(0x3000) + IntelRecord(0, 0xFFF8, Ramp(1, 16)) + IntelEnd()},
        {"NONE.HEX", IntelSegment(0x4000) + IntelRecord(0, 0, Ramp(1, 16)) + IntelEnd()},
        {"OLD.BIN", kOldBytes},
        {"--help", kProgHex},
    };
}

// Filled by position in kCases, so the order of the fields matters; banner stands last with a
// default, so that only the usage and version cases have to give it.
struct GoldenCase {
    // Also the test's name through CaseName, so it must be unique in the table and hold no blanks
    // or punctuation.
    const char* what;
    std::vector<std::string> args;
    // One line for each answer. An empty line takes the default, except at the input name, which
    // has none and is asked for again; an empty text means the keyboard is at its end from the
    // start.
    std::string keyboard;
    std::string console;  // everything after the banner
    int status;
    // With "" the folder must still come out unchanged, as for /dev/full, where the output lies
    // outside it.
    std::string outputName;             // file checked after the run; "" checks none
    // nullopt and "" differ: "" is a file that must be there with no bytes in it, as when no
    // record falls inside the window.
    std::optional<std::string> output;  // its bytes; nullopt: it must not exist
    bool banner = true;                 // the console begins with the banner
};

// Only the start of the usage text. The test also compares against it to tell the usage cases from
// the version case.
const std::string kUsageLine = "usage: hexbin [INPUT [OUTPUT [FORMAT [ADDRESS]]]]\n";

// Longer than the 127 characters a name keeps, so 73 must be dropped without becoming the answer
// to the next question. A default output name fits the same size by cutting the stem: 123
// characters and .BIN.
const std::string kLongName(200, 'a');

// clang-format off
const GoldenCase kCases[] = {
    // Arguments.
    {"FourArgumentsIntel", {"PROG.HEX", "OUT.BIN", "I", "0000"}, "", "\n" + IntelDone(), 0,
     "OUT.BIN", kProgBytes},
    {"FourArgumentsMotorola", {"PROG.S19", "OUT.BIN", "M", "0"}, "", "\n" + MotorolaDone(), 0,
     "OUT.BIN", kProgBytes},
    {"FormatWordsIntelAndLowerCase", {"PROG.HEX", "OUT.BIN", "intel", "0"}, "", "\n" + IntelDone(),
     0, "OUT.BIN", kProgBytes},
    {"FormatWordMotorola", {"PROG.S19", "OUT.BIN", "Motorola", "0"}, "", "\n" + MotorolaDone(), 0,
     "OUT.BIN", kProgBytes},
    {"FiveArgumentsTakeNoneAndAskNothing", {"PROG.HEX", "OUT.BIN", "I", "0", "x"}, "PROG.HEX\n",
     "\n" + kNotFound, 1, "OUT.BIN", std::nullopt},

    // Questions.
    {"NoArgumentsFourQuestionsInOrderDefaultsKept", {}, "PROG.HEX\n\n\n\n",
     kAskInput + AskOutput("PROG.BIN") + AskFormat("I") + AskSegment("0000") + "\n" + IntelDone(),
     0, "PROG.BIN", kProgBytes},
    {"EmptyInputNameIsAskedAgain", {}, "\n\nPROG.HEX\n\n\n\n",
     kAskInput + kAskInput + kAskInput + AskOutput("PROG.BIN") + AskFormat("I") +
         AskSegment("0000") + "\n" + IntelDone(),
     0, "PROG.BIN", kProgBytes},
    {"InputWithoutPeriodGetsBin", {}, "PROG\n\n\n\n",
     kAskInput + AskOutput("PROG.BIN") + AskFormat("I") + AskSegment("0000") + "\n" + IntelDone(),
     0, "PROG.BIN", kProgBytes},
    {"PeriodInAFolderNameCutsTheDefaultThere", {"dir.d/prog.hex"}, "\n\n\n",
     AskOutput("dir.BIN") + AskFormat("I") + AskSegment("0000") + "\n" + IntelDone(), 0,
     "dir.BIN", kProgBytes},
    {"LeadingDotSlashGivesDotBin", {"./PROG.HEX"}, "\n\n\n",
     AskOutput(".BIN") + AskFormat("I") + AskSegment("0000") + "\n" + IntelDone(), 0, ".BIN",
     kProgBytes},
    {"OutputAnswerTakenAsTypedWithoutExtension", {"PROG.HEX"}, "OUT\n\n\n",
     AskOutput("PROG.BIN") + AskFormat("I") + AskSegment("0000") + "\n" + IntelDone(), 0, "OUT",
     kProgBytes},
    {"FormatAnswerLowerMSelectsMotorolaAndItsDefault", {"PROG.S19", "OUT.BIN"}, "m\n\n",
     AskFormat("I") + AskStart("00000000") + "\n" + MotorolaDone(), 0, "OUT.BIN", kProgBytes},
    {"FormatAnswerMotorola", {"PROG.S19", "OUT.BIN"}, "motorola\n\n",
     AskFormat("I") + AskStart("00000000") + "\n" + MotorolaDone(), 0, "OUT.BIN", kProgBytes},
    {"FormatAnswerIntel", {"PROG.HEX", "OUT.BIN"}, "intel\n\n",
     AskFormat("I") + AskSegment("0000") + "\n" + IntelDone(), 0, "OUT.BIN", kProgBytes},
    {"ThreeArgumentsMotorolaAsksTheStartAddress", {"PROG.S19", "OUT.BIN", "M"}, "\n",
     AskStart("00000000") + "\n" + MotorolaDone(), 0, "OUT.BIN", kProgBytes},
    {"SegmentAnswerLowerCaseShowsUpperCase", {"PROG.HEX", "OUT.BIN", "I"}, "f000\n",
     AskSegment("0000") + "\n" + IntelDone("F000"), 0, "OUT.BIN", ""},
    {"StartAnswerPlacesRelativeToIt", {"PROG.S19", "OUT.BIN", "M"}, "10\n",
     AskStart("00000000") + "\n" + MotorolaDone("00000010"), 0, "OUT.BIN", Ramp(0x10, 16)},
    {"CrLfLineEndsInTheAnswers", {}, "PROG.HEX\r\nOUT.BIN\r\n\r\n\r\n",
     kAskInput + AskOutput("PROG.BIN") + AskFormat("I") + AskSegment("0000") + "\n" + IntelDone(),
     0, "OUT.BIN", kProgBytes},
    {"LastAnswerWithoutLineEnd", {}, "PROG.HEX",
     kAskInput + AskOutput("PROG.BIN") + AskFormat("I") + AskSegment("0000") + "\n" + IntelDone(),
     0, "PROG.BIN", kProgBytes},

    // End of the keyboard input and over-long text.
    {"KeyboardEndsAtTheInputName", {}, "", kAskInput + "\n" + kNotFound, 1, "", std::nullopt},
    {"KeyboardEndsAfterEmptyInputNames", {}, "\n\n",
     kAskInput + kAskInput + kAskInput + "\n" + kNotFound, 1, "", std::nullopt},
    {"KeyboardEndsAtTheOutputNameDefaultsTaken", {"PROG.HEX"}, "",
     AskOutput("PROG.BIN") + AskFormat("I") + AskSegment("0000") + "\n" + IntelDone(), 0,
     "PROG.BIN", kProgBytes},
    {"KeyboardEndsAtTheFormatDefaultsTaken", {"PROG.HEX", "OUT.BIN"}, "",
     AskFormat("I") + AskSegment("0000") + "\n" + IntelDone(), 0, "OUT.BIN", kProgBytes},
    {"LongOutputAnswerIsCutTo127", {"PROG.HEX"}, kLongName + "\n\n\n",
     AskOutput("PROG.BIN") + AskFormat("I") + AskSegment("0000") + "\n" + IntelDone(), 0,
     std::string(127, 'a'), kProgBytes},
    {"LongFormatAnswerRestDoesNotAnswerTheNextQuestion", {"PROG.S19", "OUT.BIN"},
     "Motorola S-records, as sent by the factory\n\n",
     AskFormat("I") + AskStart("00000000") + "\n" + MotorolaDone(), 0, "OUT.BIN", kProgBytes},
    {"LongInputArgumentIsCutAndTheDefaultKeepsItsExtension", {std::string(300, 'x') + ".HEX"},
     "\n\n\n",
     AskOutput(std::string(123, 'x') + ".BIN") + AskFormat("I") + AskSegment("0000") + "\n" +
         kNotFound,
     1, std::string(123, 'x') + ".BIN", std::nullopt},
    {"LongInputAnswerIsCut", {}, std::string(200, 'y') + "\n\n\n\n",
     kAskInput + AskOutput(std::string(123, 'y') + ".BIN") + AskFormat("I") +
         AskSegment("0000") + "\n" + kNotFound,
     1, "", std::nullopt},

    // Failures.
    {"MissingInputCreatesNoOutput", {"MISSING.HEX", "OUT.BIN", "I", "0"}, "", "\n" + kNotFound, 1,
     "OUT.BIN", std::nullopt},
    {"MissingInputWithDefaultOutput", {}, "MISSING.HEX\n\n\n\n",
     kAskInput + AskOutput("MISSING.BIN") + AskFormat("I") + AskSegment("0000") + "\n" +
         kNotFound,
     1, "MISSING.BIN", std::nullopt},
    {"InputThatIsAFolderIsNotFound", {"dir.d", "OUT.BIN", "I", "0"}, "", "\n" + kNotFound, 1,
     "OUT.BIN", std::nullopt},
    {"FormatLetterXNoAddressQuestionNoOutput", {"PROG.HEX", "OUT.BIN", "X"}, "",
     "\n" + kFormatError, 1, "OUT.BIN", std::nullopt},
    {"FormatWithLeadingBlankIsAnError", {"PROG.HEX", "OUT.BIN", " I"}, "", "\n" + kFormatError, 1,
     "OUT.BIN", std::nullopt},
    {"FormatErrorLeavesAnExistingOutputAsItWas", {"PROG.HEX", "OLD.BIN", "x", "0"}, "",
     "\n" + kFormatError, 1, "OLD.BIN", kOldBytes},
    {"OutputFolderMissing", {"PROG.HEX", "nodir/OUT.BIN", "I", "0"}, "",
     "\nOutput BIN file directory error \n", 1, "nodir/OUT.BIN", std::nullopt},
    {"OutputNamedAsTheInputIsRefusedAndTheInputKept", {"PROG.HEX", "./PROG.HEX", "I", "0"}, "",
     "\nOutput BIN file is the input HEX file!\n", 1, "PROG.HEX", kProgHex},
    // Reading its own memory from 0 fails with an I/O error on Linux: a read error, not an end.
    {"InputReadErrorIsNoCompletedConversion", {"/proc/self/mem", "OUT.BIN", "I", "0"}, "",
     "\nWait...\n" + IntelHeader("0000") + "Input HEX file read error \n", 1, "OUT.BIN", ""},
    {"FullDeviceSmallOutputFailsAtTheClose", {"PROG.HEX", "/dev/full", "I", "0"}, "",
     "\nWait...\n" + IntelHeader("0000") + kWriteError, 1, "", std::nullopt},
    {"FullDeviceWholeWindowFailsWhileWriting", {"TOP.HEX", "/dev/full", "I", "0"}, "",
     "\nWait...\n" + IntelHeader("0000") + kWriteError, 1, "", std::nullopt},

    // Window and output size.
    {"NothingInsideTheWindowGivesAnEmptyFile", {"NONE.HEX", "OUT.BIN", "I", "0"}, "",
     "\n" + IntelDone(), 0, "OUT.BIN", ""},
    {"RecordsAt100And200Give210Bytes", {"GAPS.HEX", "OUT.BIN", "I", "0"}, "", "\n" + IntelDone(),
     0, "OUT.BIN", Image(0x210, {{0x100, Ramp(1, 16)}, {0x200, Ramp(0x81, 16)}})},
    {"RecordAtTheTopIsCutAndTheFileIsTheWholeWindow", {"TOP.HEX", "OUT.BIN", "I", "0"}, "",
     "\n" + IntelDone(), 0, "OUT.BIN", Image(262144, {{262144 - 8, Ramp(1, 8)}})},
    {"ExistingOutputIsReplaced", {"PROG.HEX", "OLD.BIN", "I", "0"}, "", "\n" + IntelDone(), 0,
     "OLD.BIN", kProgBytes},

    // Options: the usage and the version instead of a question for a file.
    {"HelpShowsTheUsage", {"--help"}, "PROG.HEX\n", kUsageLine, 0, "", std::nullopt, false},
    {"ShortHelp", {"-h"}, "", kUsageLine, 0, "", std::nullopt, false},
    {"HelpAmongOtherArguments", {"PROG.HEX", "OUT.BIN", "--help"}, "", kUsageLine, 0, "OUT.BIN",
     std::nullopt, false},
    {"Version", {"--version"}, "", "hexbin 2.2 (Halcyra Extended Hex to Binary converter)\n", 0,
     "", std::nullopt, false},
    {"AFileNamedLikeTheOptionWithItsFolder", {"./--help", "OUT.BIN", "I", "0"}, "",
     "\n" + IntelDone(), 0, "OUT.BIN", kProgBytes},
};
// clang-format on

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const GoldenCase& c, std::ostream* out) {
    *out << c.what;
}

class Golden : public ::testing::TestWithParam<GoldenCase> {};

// Sets up the folder, runs the program there, then checks console, exit status, output file and
// folder listing in turn. The checks are EXPECT and not ASSERT, so one that fails does not hide
// the results of those after it.
TEST_P(Golden, Run) {
    const GoldenCase& c = GetParam();
    TempDir dir;
    std::vector<std::string> before;
    for (const auto& [name, bytes] : StandardFiles()) WriteFile(dir / name, bytes);
    // Taken after the files are written and before the program runs, so a later difference is the
    // program's doing.
    before = ListFolder(dir.path);

    // The folder is the program's working directory, so the plain names in args and the default
    // output names land in it.
    const ProgramRun run = RunProgram(HEXBIN_PROGRAM, dir.path, c.args, c.keyboard);
    if (c.banner) {
        EXPECT_EQ(run.console, kBanner + c.console);
    } else {
        // The usage goes on for a while; its first line says what it is, and no question
        // or banner comes before it.
        EXPECT_EQ(run.console.substr(0, c.console.size()), c.console);
        if (c.console == kUsageLine) {
            for (const char* part : {"INPUT", "FORMAT", "default", "Exit status: 0"}) {
                EXPECT_NE(run.console.find(part), std::string::npos) << part;
            }
        } else {
            // The version output must match to its end; the prefix check above would let extra
            // text through.
            EXPECT_EQ(run.console, c.console);
        }
    }
    EXPECT_EQ(run.status, c.status);
    if (!c.outputName.empty()) {
        const auto output = ReadFile(dir / c.outputName);
        // Presence is compared first: a missing file that was expected, or one that should not
        // exist, fails here, and contents are compared only when both sides have some.
        EXPECT_EQ(output.has_value(), c.output.has_value()) << c.outputName;
        if (output && c.output) {
            EXPECT_TRUE(*output == *c.output) << c.outputName;
        }
    }
    // Nothing but the output file is ever created.
    std::vector<std::string> expected = before;
    // The name is added only if the run should create it. OLD.BIN is in the list already, and a
    // second entry would make the comparison fail.
    if (!c.outputName.empty() && c.output &&
        std::find(before.begin(), before.end(), c.outputName) == before.end())
        expected.push_back(c.outputName);
    // The new name was put at the end; the comparison needs both lists in the same sorted order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListFolder(dir.path), expected);
}

std::string CaseName(const ::testing::TestParamInfo<GoldenCase>& caseInfo) {
    // The what text appears in the full name, for example Hexbin/Golden.Run/Version, which a test
    // filter can select.
    return caseInfo.param.what;
}

INSTANTIATE_TEST_SUITE_P(Hexbin, Golden, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
