// The command line of a console front end, from one table: its commands and options, the
// commands each option applies to, the values it takes and the help line of each. The
// parser, the usage text and the help (one layout for every program, with its exit
// statuses and environment) all come from that table, as getopt_long's struct option
// array gives its options.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "outcome/Outcome.h"

namespace console {

struct CommandSpec {
    std::string name;
    std::string help;  // one paragraph; the help wraps it
    // The words one of which must follow the command ("check dsp"); empty: none. The help
    // names them subjectName ("check JOB"), and the command's help says which they are.
    std::vector<std::string> subjects = {};
    std::string subjectName = {};
    // No port is opened or listed (check): a bad SERIAL_COM_MAP does not stop it.
    bool opensNoPort = false;
    // The command takes one or more free arguments (files) after it; the help names them
    // filesName ("report FILE..."). Empty: it takes none.
    std::string filesName = {};
};

struct OptionSpec {
    std::string name;       // "--port"
    std::string valueName;  // "PORT"; empty: a switch, which takes no value
    std::string help;       // one paragraph; the help wraps it
    // The commands that take it; empty: every command.
    std::vector<std::string> commands;
    // The commands that cannot run without it, and why (said after "is required for
    // <command>"; may be empty).
    std::vector<std::string> requiredBy;
    std::string requiredWhy;
    // Given more than once, every value counts (Values()); otherwise a second one is a
    // usage error.
    bool repeats = false;
    // Checks a value; gives what is wrong with it (said after "--name VALUE: "), or
    // nothing when it is good.
    std::function<std::optional<std::string>(const std::string& value)> check;
    // The same, for an option whose good values depend on the command (a rate that one
    // command can use and another cannot).
    std::function<std::optional<std::string>(const std::string& value, const std::string& command)>
        checkFor;
};

struct ProgramSpec {
    std::string name;         // "kestrune-cli"
    std::string description;  // the paragraph after the usage line
    std::vector<CommandSpec> commands;
    std::vector<OptionSpec> options;  // -h, --help and --version are everyone's
    std::vector<std::string> notes;   // paragraphs after the options
    std::vector<outcome::Kind> failures;  // the outcomes of exit status 1
    std::vector<std::pair<std::string, std::string>> environment;  // variable, what it does
};

struct CommandLine {
    enum class Kind { Run, Help, Version, UsageError } kind = Kind::Run;
    std::string command;
    std::string subject;  // the word after a command that takes one
    std::vector<std::string> files;  // the free arguments of a command that takes them
    std::string error;  // UsageError: names the argument
    std::map<std::string, std::string> values;  // option -> its last value ("" for a switch)
    std::map<std::string, std::vector<std::string>> repeated;  // options that repeat: every value

    bool Has(const std::string& option) const { return values.count(option) != 0; }
    // The option's value; empty when it was not given.
    std::string Value(const std::string& option) const;
    // Every value of an option that repeats, in the order given.
    std::vector<std::string> Values(const std::string& option) const;
};

// "--" ends the options: what follows is a command or its subject, never an option. An
// option that takes a value takes the next argument whatever it looks like
// ("--image --help" names the file "--help").
CommandLine ParseCommandLine(const ProgramSpec& program, int argc, const char* const* argv);
const CommandSpec* FindCommand(const ProgramSpec& program, const std::string& name);

// "usage: <name> COMMAND [OPTIONS]" and where to read more.
std::string UsageText(const ProgramSpec& program);
// The whole help: usage, description, commands, options, notes, exit statuses,
// environment.
std::string HelpText(const ProgramSpec& program);
// "<name> <version>": the version of the tools, under the program's own name.
std::string VersionText(const ProgramSpec& program);
// The tools' version alone ("1.4.0"), for the records.
std::string ToolsVersion();

// "<name>: <text>" on standard error.
void PrintError(const ProgramSpec& program, const std::string& text);
// A usage error: the error and the usage text on standard error; returns kExitUsage.
int UsageError(const ProgramSpec& program, const std::string& text);
// What every program does with its command line before it runs: the help and the version
// on standard output, usage errors on standard error. The exit status when the program
// is done with that; nothing when the command line asks for a run.
std::optional<int> AnswerCommandLine(const ProgramSpec& program, const CommandLine& line);

// A number as an option gives it: decimal digits alone (no sign, no blank, no fraction),
// from low to high. Nothing for any other text, so that no value wraps or is cut.
std::optional<long> ReadWholeNumber(const std::string& text, long low, long high);
// Checks for option tables: the value a whole number from low to high; what says so
// when it is not, with the range ("the address must be 1 to 247").
std::function<std::optional<std::string>(const std::string&)> WholeNumber(long low, long high,
                                                                           std::string what);
// "4800, 9600, 19200 or 38400"
std::string ListText(const std::vector<long>& values);
// A check for a number that must be one of values: what is "the rate" in "the rate must
// be 4800, 9600, 19200 or 38400".
std::function<std::optional<std::string>(const std::string&)> OneOf(std::vector<long> values,
                                                                    std::string what);

// The options every console front end has, each worded once.
// --port: a COM name of COM0..COM<comCount - 1> or a device path, for (and required by)
// the given commands.
OptionSpec PortOption(int comCount, const std::vector<std::string>& commands);
// --yes, with what the program's questions are.
OptionSpec YesOption(const std::string& questions);
OptionSpec QuietOption();
// --verbose, for the given commands: the wire trace (SERIAL_TRACE=1) on standard error.
OptionSpec VerboseOption(const std::vector<std::string>& commands);
OptionSpec JsonOption();
// --log FILE, for the given commands.
OptionSpec LogOption(const std::vector<std::string>& commands);
// The environment of every program that opens a serial port.
std::vector<std::pair<std::string, std::string>> SerialEnvironment();
// The note on what a run shows: its log lines, the live line, Ctrl-C (and, where the
// bootloader keeps a resume point, the next run).
std::string LogNote(bool resumes);

}  // namespace console
