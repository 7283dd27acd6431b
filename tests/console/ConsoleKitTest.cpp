// The console kit as a front end of its own would use it: a table of its own, a port range
// of its own, the outcome of its jobs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "console/CommandLine.h"
#include "console/ConsoleOutput.h"
#include "console/ExitStatus.h"
#include "console/Json.h"
#include "console/PortChoice.h"
#include "tests/support/Portable.h"

namespace {

// A front end that flashes many boards at once: --port repeats.
console::ProgramSpec StationSpec() {
    console::ProgramSpec program;
    program.name = "station-cli";
    program.description = "Programs many boards at once.";
    program.commands = {{"dsp", "program the DSP of every board"}, {"list-ports", "list them"}};
    // The 30 is a limit, not the last port: the help test below expects "COM0 to COM29" from it.
    // Naming dsp here also makes the option compulsory for that command, hence the expected error
    // "--port is required for dsp".
    console::OptionSpec port = console::PortOption(30, {"dsp"});
    // Without this a second --port would be refused as given twice, as a second --image is.
    port.repeats = true;
    console::OptionSpec image;
    image.name = "--image";
    image.valueName = "FILE";
    image.help = "the image";
    image.commands = {"dsp"};
    program.options = {port, image, console::QuietOption()};
    program.failures = {outcome::Kind::WriteFail};
    program.environment = console::SerialEnvironment();
    return program;
}

// The result must hold its own copies of the words. Callers pass a temporary vector and read the
// values after it is gone, and the argv built here only borrows from that vector.
console::CommandLine Parse(const std::vector<std::string>& args) {
    // The first entry stands for the program's name, as in main, so an empty args still gives a
    // count of 1. No null pointer follows the last word, so the count alone marks the end.
    std::vector<const char*> argv{"station-cli"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    return console::ParseCommandLine(StationSpec(), static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, ReadsTheTableOfItsProgram) {
    const console::CommandLine line =
        Parse({"dsp", "--port", "COM1", "--port=/dev/pts/3", "--image", "b.hex", "--quiet"});
    ASSERT_EQ(line.kind, console::CommandLine::Kind::Run) << line.error;
    EXPECT_EQ(line.command, "dsp");
    // A repeating option keeps every value in order; any other is given once.
    EXPECT_EQ(line.Values("--port"), (std::vector<std::string>{"COM1", "/dev/pts/3"}));
    EXPECT_EQ(line.Value("--image"), "b.hex");
    // Values serves repeating options alone: --image was given, yet its list is empty and its text
    // comes from Value.
    EXPECT_TRUE(line.Values("--image").empty());
    EXPECT_TRUE(line.Has("--quiet"));
    // --yes is not in this program's table at all, and asking for it is answered with false.
    EXPECT_FALSE(line.Has("--yes"));
}

TEST(CommandLine, NamesTheArgumentThatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // The error is compared whole, so a change of wording must be made here too. After "--"
    // nothing is read as an option: --quiet becomes a surplus argument and -h an unknown command.
    // The two spellings --image=a and --image b count as the same option.
    const Case cases[] = {
        {{}, "no command given"},
        {{"dsp"}, "--port is required for dsp"},
        {{"list-ports", "--image", "x"}, "option --image does not apply to list-ports"},
        {{"dsp", "--port", "COM1", "--quiet=1"}, "option --quiet takes no value"},
        {{"dsp", "--port"}, "option --port needs a value"},
        {{"dsp", "-x"}, "unknown option -x"},
        {{"dsp", "dsp", "--port", "COM1"}, "unexpected argument dsp"},
        {{"dsp", "--port", "COM1", "--image=a", "--image", "b"}, "option --image given twice"},
        {{"dsp", "--port", "COM1", "--quiet", "--quiet"}, "option --quiet given twice"},
        {{"dsp", "--port", "COM1", "--", "--quiet"}, "unexpected argument --quiet"},
        {{"--", "-h"}, "unknown command -h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const console::CommandLine line = Parse(c.args);
        EXPECT_EQ(line.kind, console::CommandLine::Kind::UsageError);
        EXPECT_EQ(line.error, c.error);
    }
    // Help and version win over anything, mistakes included.
    EXPECT_EQ(Parse({"--frobnicate", "-h"}).kind, console::CommandLine::Kind::Help);
    EXPECT_EQ(Parse({"nonsense", "--version"}).kind, console::CommandLine::Kind::Version);
    // But not over an option's value: "--image --help" names a file.
    const console::CommandLine value = Parse({"dsp", "--image", "--help", "--port", "COM1"});
    ASSERT_EQ(value.kind, console::CommandLine::Kind::Run) << value.error;
    // A value is taken from the next word whatever it looks like, so the leading dashes do not
    // turn it into a request for help.
    EXPECT_EQ(value.Value("--image"), "--help");
    // Here --port and COM1 come after "--" and are plain words, so dsp is left without its port.
    EXPECT_EQ(Parse({"--", "dsp", "--port", "COM1"}).kind, console::CommandLine::Kind::UsageError);
}

// A number is read whole, in range, and never wraps.
TEST(CommandLine, NumbersAreReadWholeAndInRange) {
    struct Case {
        const char* text;
        std::optional<long> value;
    };
    // The two long numbers are 2^32 + 19200 and 2^64 + 19200: cut to 32 or 64 bits they would pass
    // as 19200. Signs and leading blanks are listed because strtol would accept them. A leading
    // zero does not mean octal: 019200 is 19200.
    const Case cases[] = {
        {"19200", 19200}, {"019200", 19200}, {"1", 1},           {"38400", 38400},
        {"38401", {}},    {"0", {}},         {"4294986496", {}}, {"18446744073709570816", {}},
        {"-19200", {}},   {"+19200", {}},    {" 19200", {}},     {"19200 ", {}},
        {"19200.0", {}},  {"0x4B00", {}},    {"1e4", {}},        {"", {}},
        {"19k2", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Both bounds are included: 1 and 38400 are read, 0 and 38401 are not.
        EXPECT_EQ(console::ReadWholeNumber(c.text, 1, 38400), c.value);
    }
    // OneOf returns a check to be called with the text. Its answer is the complaint, so nullopt
    // means the text is accepted.
    EXPECT_EQ(console::OneOf({4800, 9600}, "the rate")("9601"), "the rate must be 4800 or 9600");
    EXPECT_EQ(console::OneOf({4800, 9600}, "the rate")("9600"), std::nullopt);
}

TEST(CommandLine, HelpHasOneLayoutWithExitStatusesAndEnvironment) {
    const std::string help = console::HelpText(StationSpec());
    // Searching backwards from position 0 can only match at the very start, so this tests how the
    // text begins. Descriptions line up two columns past the longest command: list-ports has 10
    // letters, so dsp is followed by 9 spaces.
    EXPECT_EQ(help.rfind("usage: station-cli COMMAND [OPTIONS]\n\nPrograms many boards at once.\n\n"
                         "Commands:\n  dsp         program the DSP of every board\n",
                         0),
              0u)
        << help;
    for (const char* section :
         {"\nOptions:\n  --port PORT   COM0 to COM29 ", "\nExit status:\n  0    ",
          "\n  130  interrupted (Ctrl-C, SIGTERM or SIGHUP)\n",
          "\nEnvironment:\n  SERIAL_COM_MAP  "}) {
        EXPECT_NE(help.find(section), std::string::npos) << section;
    }
    // Wrapped to a terminal's 80 columns.
    std::size_t start = 0;
    // The step must move start first, since the next search begins from it. The newline itself is
    // not counted in the width.
    for (std::size_t end = help.find('\n'); end != std::string::npos;
         start = end + 1, end = help.find('\n', start)) {
        EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
    }
}

TEST(PortChoice, EachProgramHasItsOwnRange) {
    // COM0 is mapped to nothing and the other two to a device that exists, so the checks below do
    // not depend on the ports of the machine. It must be set before the first ChoosePort.
    ASSERT_TRUE(
        testsupport::SetEnvironment("SERIAL_COM_MAP", "COM0=,COM19=/dev/null,COM20=/dev/null"));
    // COM20 has a device in the map and is still refused: the map does not widen the program's
    // range.
    EXPECT_FALSE(console::ChoosePort("COM20", 20).has_value()) << "beyond the upgrader's COM19";
    EXPECT_TRUE(console::ChoosePort("COM20", 30).has_value());
    EXPECT_FALSE(console::ChoosePort("COM30", 30).has_value());
    EXPECT_FALSE(console::ChoosePort("PORT1", 30).has_value());
    // A value means that the name is acceptable, not that the port can be used. An empty device
    // comes with the reason in refusal. Lower case is accepted as well.
    const auto com0 = console::ChoosePort("com0", 20);
    ASSERT_TRUE(com0.has_value()) << "COM0 is a port of both programs";
    EXPECT_EQ(com0->device, "");
    EXPECT_EQ(com0->refusal, "no device (SERIAL_COM_MAP can give it one)");
    const auto path = console::ChoosePort("/dev/kestrune-no-such-port", 20);
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(path->isPath);
    EXPECT_EQ(path->refusal, "no such device");
    EXPECT_EQ(console::PortUsageError("COM25", 20),
              "--port COM25: not a COM name (COM0 to COM19) or a device path");
    // The environment belongs to the whole process, so the map would otherwise reach the tests
    // that run after this one.
    testsupport::UnsetEnvironment("SERIAL_COM_MAP");
}

TEST(ExitStatus, FollowsTheOutcome) {
    using outcome::Kind;
    // A refused port gives 2, apart from the 1 of a job that failed, and 130 is the shell's 128 +
    // 2 for SIGINT. The loop checks the kinds listed here and no others, so a new kind needs its
    // own row.
    const std::pair<Kind, int> cases[] = {
        {Kind::Finished, 0},         {Kind::ImageRefused, 1},  {Kind::NoAnswer, 1},
        {Kind::WriteFail, 1},        {Kind::VerifyFail, 1},    {Kind::VersionDetectFail, 1},
        {Kind::ResumeNotTrusted, 1}, {Kind::ImageReadFail, 1}, {Kind::NotConfirmed, 1},
        {Kind::PortRefused, 2},      {Kind::Interrupted, 130},
        // A job that ended without saying how is never a success.
        {Kind::None, 1},
    };
    for (const auto& [kind, status] : cases) {
        SCOPED_TRACE(std::string(outcome::KindText(kind)));
        EXPECT_EQ(console::ExitStatusFor(outcome::Of(kind)), status);
    }
}

// check JOB: the word after the command says which job's image it is for.
TEST(CommandLine, ACommandTakesTheJobItIsFor) {
    console::ProgramSpec program;
    program.name = "tool-cli";
    // The third field lists the words the command accepts after it, the fourth is the placeholder
    // that help prints. dsp leaves both out and so takes no such word.
    program.commands = {{"dsp", "program"}, {"check", "JOB: dsp or mcu", {"dsp", "mcu"}, "JOB"}};
    auto parse = [&program](std::vector<std::string> args) {
        std::vector<const char*> argv{"tool-cli"};
        for (const std::string& arg : args) argv.push_back(arg.c_str());
        return console::ParseCommandLine(program, static_cast<int>(argv.size()), argv.data());
    };
    const console::CommandLine line = parse({"check", "mcu"});
    ASSERT_EQ(line.kind, console::CommandLine::Kind::Run) << line.error;
    EXPECT_EQ(line.command, "check");
    EXPECT_EQ(line.subject, "mcu");
    EXPECT_EQ(parse({"dsp"}).subject, "");
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // A wrong word is quoted back together with the choices, while a word too many is reported
    // like any other surplus argument.
    const Case cases[] = {
        {{"check"}, "check: say which: dsp or mcu"},
        {{"check", "module"}, "check module: say which: dsp or mcu"},
        {{"check", "dsp", "mcu"}, "unexpected argument mcu"},
        {{"dsp", "mcu"}, "unexpected argument mcu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(parse(c.args).error, c.error);
    }
    EXPECT_NE(console::HelpText(program).find("\n  check JOB  JOB: dsp or mcu\n"),
              std::string::npos)
        << console::HelpText(program);
}

// The live line of a wait: its attempts when it has them, its seconds otherwise (rounded
// up, so that the last second shows as 1, not 0), cut to the terminal's width.
TEST(ConsoleOutput, WaitingLineNamesTheWaitAndWhatIsLeft) {
    struct Case {
        uint32_t leftMs;
        int attempt, of, width;
        const char* line;
    };
    // With a count of attempts the time left is ignored, as in the first row. Otherwise 6001 ms is
    // shown as 7 s, the same as 7000 ms, and 0 stays 0. A width of 0 means no cutting. At width 20
    // the text keeps 19 characters.
    const Case cases[] = {
        {9000, 2, 3, 0, "asking the inverter to switch to 19200, attempt 2 of 3"},
        {7000, 0, 0, 0, "asking the inverter to switch to 19200, 7 s left"},
        {6001, 0, 0, 0, "asking the inverter to switch to 19200, 7 s left"},
        {1, 0, 0, 0, "asking the inverter to switch to 19200, 1 s left"},
        {0, 0, 0, 0, "asking the inverter to switch to 19200, 0 s left"},
        {9000, 1, 3, 20, "asking the inverter"},  // one column short of the width
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(console::WaitingLine("asking the inverter to switch to 19200", c.leftMs,
                                       c.attempt, c.of, c.width),
                  c.line);
    }
}

}  // namespace

namespace {

// Every record is valid UTF-8: what is well-formed passes, anything else is written as the
// character of its byte's value, so that one byte of line noise cannot spoil a record.
TEST(JsonString, IsValidUtf8WhateverTheBytes) {
    struct Case {
        const char* what;
        // Built from a plain literal, the text would end at a zero byte, so a case with one would
        // have to give its length.
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {"plain", "dsp.hex", "\"dsp.hex\""},
        {"quotes, backslash, controls", "a\"b\\c\n\r\t\x01\x7f", R"("a\"b\\c\n\r\t\u0001\u007f")"},
        {"well-formed UTF-8 passes", "K\xc3\xa9stune \xe2\x82\xac \xf0\x9f\x94\x8c",
         "\"K\xc3\xa9stune \xe2\x82\xac \xf0\x9f\x94\x8c\""},
        {"a Latin-1 name", "bo\xe9te.hex", R"("bo\u00e9te.hex")"},
        {"line noise", "\xff\xfe\x80", R"("\u00ff\u00fe\u0080")"},
        {"a sequence cut short", "\xe2\x82", R"("\u00e2\u0082")"},
        {"cut short before ASCII", "\xc3x", R"("\u00c3x")"},
        {"overlong slash", "\xc0\xaf", R"("\u00c0\u00af")"},
        {"overlong three bytes", "\xe0\x80\xaf", R"("\u00e0\u0080\u00af")"},
        {"a surrogate", "\xed\xa0\x80", R"("\u00ed\u00a0\u0080")"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", R"("\u00f4\u0090\u0080\u0080")"},
        {"the last code point", "\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(console::JsonString(c.text), c.json);
    }
}

}  // namespace
