/*
 * Turns argv into a checked command line and writes the help, version and usage texts, both driven
 * by one ProgramSpec, so a program describes its commands and options once. ParseCommandLine fills
 * a CommandLine whose kind says how it ended; AnswerCommandLine then prints help, version or an
 * error and gives the exit status, or gives nothing when the program should run. The functions
 * building an OptionSpec, and the checkers from WholeNumber and OneOf, supply parts of that spec.
 * A checker returns nothing for an accepted value and the complaint for a refused one. No state is
 * kept between calls.
 */
#include "console/CommandLine.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "console/ExitStatus.h"
#include "console/PortChoice.h"

#ifndef SERVICE_TOOLS_VERSION
// Used when the build defines no version of its own, so that --version still has something to
// print.
#define SERVICE_TOOLS_VERSION "0"
#endif

namespace console {
namespace {

constexpr std::size_t kWidth = 80;
constexpr std::size_t kIndent = 2;

bool Contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The name must match exactly; no abbreviations are tried. The pointer leads into program.options,
// so it holds only while that list is unchanged.
const OptionSpec* FindOption(const ProgramSpec& program, const std::string& name) {
    for (const OptionSpec& option : program.options) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

// "say which: dsp, mcu or module"
std::string SubjectsText(const CommandSpec& command) {
    std::string text = "say which: ";
    for (std::size_t i = 0; i < command.subjects.size(); ++i) {
        // The last item gets " or ", earlier ones ", ", so two subjects read "a or b" with no
        // comma.
        if (i > 0) text += i + 1 == command.subjects.size() ? " or " : ", ";
        text += command.subjects[i];
    }
    return text;
}

// text broken into lines of at most kWidth columns, the first beginning at column
// `first` (after a label the caller writes), every line indented to `indent`.
std::string Wrap(const std::string& text, std::size_t indent, std::size_t first) {
    // Reading word by word turns any run of spaces or line breaks in the text into one space.
    // Empty text still gives a line end, so a table row without help stays a row.
    std::istringstream words(text);
    std::string word;
    std::string out;
    std::size_t column = first;
    bool lineEmpty = true;
    while (words >> word) {
        // The 1 is the space before the word: at column 70 a word of 9 letters ends at 80 and
        // stays, one of 10 moves down. The lineEmpty test leaves a word too long for any line
        // where it is, overrunning the width, instead of putting a blank line before it.
        if (!lineEmpty && column + 1 + word.size() > kWidth) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        lineEmpty = false;
    }
    return out + "\n";
}

// A two-column table: each label, then its help wrapped beside it.
std::string Table(const std::vector<std::pair<std::string, std::string>>& rows) {
    std::size_t labelWidth = 0;
    for (const auto& [label, help] : rows) labelWidth = std::max(labelWidth, label.size());
    // With a longest label of 9 characters the help starts at column 2 + 9 + 2 = 13; a label of 4
    // is then padded with 13 - 2 - 4 = 7 spaces. Since labelWidth is the maximum, the unsigned
    // subtraction below can't go under 2.
    const std::size_t column = kIndent + labelWidth + 2;
    std::string out;
    for (const auto& [label, help] : rows) {
        out += std::string(kIndent, ' ') + label + std::string(column - kIndent - label.size(), ' ');
        out += Wrap(help, column, column);
    }
    return out;
}

std::string OptionLabel(const OptionSpec& option) {
    return option.valueName.empty() ? option.name : option.name + " " + option.valueName;
}

}  // namespace

const CommandSpec* FindCommand(const ProgramSpec& program, const std::string& name) {
    for (const CommandSpec& command : program.commands) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

// A flag is stored with an empty value, so an empty result doesn't tell a given flag from an
// absent option; Has is the test for that.
std::string CommandLine::Value(const std::string& option) const {
    const auto found = values.find(option);
    return found == values.end() ? std::string() : found->second;
}

// Filled only for options marked as repeating, in the order given. Any other option yields an
// empty list here even when it was given.
std::vector<std::string> CommandLine::Values(const std::string& option) const {
    const auto found = repeated.find(option);
    return found == repeated.end() ? std::vector<std::string>() : found->second;
}

// Works in passes: a search for help and version, then the arguments from left to right, then the
// rules that need the command to be known. The first mistake found ends the parse, so the order of
// the tests decides which message the user sees.
CommandLine ParseCommandLine(const ProgramSpec& program, int argc, const char* const* argv) {
    CommandLine line;
    // Returns a copy of the line as far as it was filled, so after a UsageError only kind and
    // error should be relied on.
    auto fail = [&line](std::string error) {
        line.kind = CommandLine::Kind::UsageError;
        line.error = std::move(error);
        return line;
    };
    // Help and version win over anything else on the line, mistakes included, but not
    // over an option's value or what follows "--".
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") break;
        if (arg == "-h" || arg == "--help") {
            line.kind = CommandLine::Kind::Help;
            return line;
        }
        if (arg == "--version") {
            line.kind = CommandLine::Kind::Version;
            return line;
        }
        const OptionSpec* option = FindOption(program, arg);
        // Steps over the option's value, so "--log --help" names a file called --help.
        // "--log=FILE" is not found under that whole text and skips nothing, which is right
        // because its value is in the same argument.
        if (option != nullptr && !option->valueName.empty()) ++i;
    }
    std::vector<std::string> given;  // the options, in order
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Only the first "--" is dropped; a second one is an ordinary argument.
        if (arg == "--" && !optionsEnded) {
            optionsEnded = true;
            continue;
        }
        // Unset means no "=" was written, which differs from an empty value: "--yes=" is refused
        // as a flag with a value.
        std::optional<std::string> value;
        if (const std::size_t equals = arg.find('=');
            !optionsEnded && arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            // Splits at the first "=", so "--log=a=b" has the value "a=b". The value must be
            // copied before arg is cut down to the bare name.
            value = arg.substr(equals + 1);
            arg.resize(equals);
        }
        // A lone "-" is no option and falls through to the command, subject and file handling.
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            const OptionSpec* option = FindOption(program, arg);
            if (option == nullptr) return fail("unknown option " + arg);
            if (line.Has(arg) && !option->repeats) return fail("option " + arg + " given twice");
            if (option->valueName.empty()) {
                if (value) return fail("option " + arg + " takes no value");
                value = "";
            } else {
                // The next argument is taken whatever it looks like, even with a leading dash.
                // This must agree with the skip in the help search above, or the two passes would
                // read the same line differently.
                if (!value && i + 1 < argc) value = argv[++i];
                if (!value || value->empty()) return fail("option " + arg + " needs a value");
                // This check needs the value alone, so it can run at once; checkFor has to wait,
                // because the command may come after its options.
                if (option->check) {
                    if (const auto wrong = option->check(*value)) {
                        return fail(arg + " " + *value + ": " + *wrong);
                    }
                }
            }
            // For a repeating option this keeps the last value, while repeated collects them in
            // order.
            line.values[arg] = *value;
            if (option->repeats) line.repeated[arg].push_back(*value);
            given.push_back(arg);
            continue;
        }
        if (!line.command.empty()) {
            // The lookup can't give null: line.command is only set to a name that FindCommand has
            // just found.
            const CommandSpec& command = *FindCommand(program, line.command);
            // With filesName set, every later word is a file and never reaches the subject test
            // below.
            if (!command.filesName.empty()) {
                line.files.push_back(arg);
                continue;
            }
            if (command.subjects.empty() || !line.subject.empty()) {
                return fail("unexpected argument " + arg);
            }
            if (!Contains(command.subjects, arg)) {
                return fail(line.command + " " + arg + ": " + SubjectsText(command));
            }
            line.subject = arg;
            continue;
        }
        if (FindCommand(program, arg) == nullptr) return fail("unknown command " + arg);
        line.command = arg;
    }
    // Has to come before the lookups below, which dereference the result of FindCommand without a
    // test.
    if (line.command.empty()) return fail("no command given");
    if (const CommandSpec& command = *FindCommand(program, line.command);
        !command.subjects.empty() && line.subject.empty()) {
        return fail(line.command + ": " + SubjectsText(command));
    }
    if (const CommandSpec& command = *FindCommand(program, line.command);
        !command.filesName.empty() && line.files.empty()) {
        return fail(line.command + " needs " + command.filesName);
    }
    // An option that the command does not use is a mistake worth naming, not a silence.
    for (const std::string& name : given) {
        const OptionSpec& option = *FindOption(program, name);
        // An empty commands list means that the option goes with every command.
        if (!option.commands.empty() && !Contains(option.commands, line.command)) {
            return fail("option " + name + " does not apply to " + line.command);
        }
        if (option.checkFor) {
            if (const auto wrong = option.checkFor(line.Value(name), line.command)) {
                return fail(name + " " + line.Value(name) + ": " + *wrong);
            }
        }
    }
    // Runs after the loop over the given options, so a misplaced option is reported before a
    // missing one.
    for (const OptionSpec& option : program.options) {
        if (Contains(option.requiredBy, line.command) && !line.Has(option.name)) {
            return fail(option.name + " is required for " + line.command +
                        (option.requiredWhy.empty() ? "" : " " + option.requiredWhy));
        }
    }
    return line;
}

std::string UsageText(const ProgramSpec& program) {
    return "usage: " + program.name + " COMMAND [OPTIONS]\n" + "Try '" + program.name +
           " --help' for more.\n";
}

std::string HelpText(const ProgramSpec& program) {
    std::string text = "usage: " + program.name + " COMMAND [OPTIONS]\n\n";
    text += Wrap(program.description, 0, 0) + "\n";
    std::vector<std::pair<std::string, std::string>> rows;
    for (const CommandSpec& command : program.commands) {
        std::string label = command.name;
        if (!command.subjectName.empty()) label += " " + command.subjectName;
        if (!command.filesName.empty()) label += " " + command.filesName;
        rows.emplace_back(label, command.help);
    }
    text += "Commands:\n" + Table(rows) + "\n";
    // The same vector serves both tables; without this the commands would be listed again under
    // the options.
    rows.clear();
    for (const OptionSpec& option : program.options) rows.emplace_back(OptionLabel(option), option.help);
    // The parser handles these itself and they need no OptionSpec, so their rows are added by
    // hand.
    rows.emplace_back("-h, --help", "this text");
    rows.emplace_back("--version", "the program's version");
    text += "Options:\n" + Table(rows) + "\n";
    for (const std::string& note : program.notes) text += Wrap(note, 0, 0) + "\n";
    text += "Exit status:\n" + Table(ExitStatusRows(program.failures)) + "\n";
    text += "Environment:\n" + Table(program.environment);
    return text;
}

std::string VersionText(const ProgramSpec& program) {
    return program.name + " " + ToolsVersion() + "\n";
}

std::string ToolsVersion() {
    return SERVICE_TOOLS_VERSION;
}

void PrintError(const ProgramSpec& program, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", program.name.c_str(), text.c_str());
}

// Returns the status instead of exiting, so a caller can end with "return UsageError(...)" for
// mistakes it finds itself after parsing.
int UsageError(const ProgramSpec& program, const std::string& text) {
    PrintError(program, text);
    std::fputs(UsageText(program).c_str(), stderr);
    return kExitUsage;
}

// A value is the exit status to end with; nullopt means the line is valid and the program should
// go on. Requested texts go to stdout, errors to stderr.
std::optional<int> AnswerCommandLine(const ProgramSpec& program, const CommandLine& line) {
    switch (line.kind) {
        case CommandLine::Kind::Help:
            std::fputs(HelpText(program).c_str(), stdout);
            return kExitFinished;
        case CommandLine::Kind::Version:
            std::fputs(VersionText(program).c_str(), stdout);
            return kExitFinished;
        case CommandLine::Kind::UsageError:
            return UsageError(program, line.error);
        case CommandLine::Kind::Run:
            break;
    }
    return std::nullopt;
}

std::optional<long> ReadWholeNumber(const std::string& text, long low, long high) {
    // Eighteen digits fit in a long long whatever they are. The limit counts leading zeros too,
    // which are otherwise accepted: "007" reads as 7.
    if (text.empty() || text.size() > 18) return std::nullopt;
    // Stops as soon as the figure is past the range, so that it never wraps (a long is 32
    // bits on Windows).
    long long value = 0;
    for (const char c : text) {
        // Signs and spaces are refused as well, so a negative number can't be read even when low
        // is below zero.
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > high) return std::nullopt;
    }
    // Can only be tested at the end, since the first digits of a valid number may be below low:
    // with a low of 10, "12" passes through 1.
    if (value < low) return std::nullopt;
    return static_cast<long>(value);
}

std::function<std::optional<std::string>(const std::string&)> WholeNumber(long low, long high,
                                                                           std::string what) {
    return
        [low, high, what = std::move(what)](const std::string& text) -> std::optional<std::string> {
            if (!ReadWholeNumber(text, low, high)) return what;
            return std::nullopt;
        };
}

std::string ListText(const std::vector<long>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += i + 1 == values.size() ? " or " : ", ";
        text += std::to_string(values[i]);
    }
    return text;
}

std::function<std::optional<std::string>(const std::string&)> OneOf(std::vector<long> values,
                                                                    std::string what) {
    return [values = std::move(values),
            what = std::move(what)](const std::string& text) -> std::optional<std::string> {
        // The largest choice bounds the reading, and the search then decides: for 1, 2 and 4, "3"
        // is read but refused with "must be 1, 2 or 4". With no choices everything is refused.
        const long highest = values.empty() ? 0 : *std::max_element(values.begin(), values.end());
        const std::optional<long> value = ReadWholeNumber(text, 0, highest);
        if (!value || std::find(values.begin(), values.end(), *value) == values.end()) {
            return what + " must be " + ListText(values);
        }
        return std::nullopt;
    };
}

OptionSpec PortOption(int comCount, const std::vector<std::string>& commands) {
    OptionSpec option;
    option.name = "--port";
    option.valueName = "PORT";
    option.help = ComRangeText(comCount) +
                  " (the table in the README; SERIAL_COM_MAP overrides it) or a device path: "
                  "/dev/ttyUSB0, /dev/serial/by-id/..., a pty";
    option.commands = commands;
    // The same list in both fields makes the port compulsory for these commands and an error for
    // the others. An empty list would make it optional everywhere.
    option.requiredBy = commands;
    return option;
}

OptionSpec YesOption(const std::string& questions) {
    // With no valueName this is a flag, and with no commands it is accepted by each of them.
    OptionSpec option;
    option.name = "--yes";
    option.help = "answer yes to " + questions +
                  "; without it the question is asked on the terminal, and refused when "
                  "input is no terminal";
    return option;
}

OptionSpec QuietOption() {
    OptionSpec option;
    option.name = "--quiet";
    option.help = "print only the error and warning lines and the result (check: the verdict alone)";
    return option;
}

OptionSpec VerboseOption(const std::vector<std::string>& commands) {
    OptionSpec option;
    option.name = "--verbose";
    option.help =
        "write every command and reply, with a millisecond stamp, to standard error (as "
        "SERIAL_TRACE=1 does)";
    option.commands = commands;
    return option;
}

OptionSpec JsonOption() {
    OptionSpec option;
    option.name = "--json";
    option.help =
        "one JSON object per line (log, note, error, progress, wait, result) instead of text";
    return option;
}

OptionSpec LogOption(const std::vector<std::string>& commands) {
    OptionSpec option;
    option.name = "--log";
    option.valueName = "FILE";
    option.help =
        "append the plain log to FILE, each line with its time (ISO 8601, UTC, to the "
        "millisecond), and the result; --quiet and --json do not change what it keeps";
    option.commands = commands;
    return option;
}

std::string LogNote(bool resumes) {
    // The std::string is needed because two character pointers can't be added. The fixed text has
    // no full stop; either ending supplies it.
    return std::string(
               "The job's log lines come oldest first, word for word as the dialog shows them; on "
               "a terminal one live line below them shows the progress, or what the job waits "
               "for. Ctrl-C (or SIGHUP, when an SSH connection drops) ends the run at once and "
               "closes the port") +
           (resumes ? "; the next run continues where the bootloader stopped." : ".");
}

// Pairs of name and help, the form in which HelpText passes program.environment to Table.
std::vector<std::pair<std::string, std::string>> SerialEnvironment() {
    return {{"SERIAL_COM_MAP",
             "\"COM1=/dev/pts/7,COM2=/dev/ttyAMA0\" gives COM names other devices (an empty "
             "device takes a port away)"},
            {"SERIAL_TRACE",
             "1 writes every command and reply, with a millisecond stamp, to standard error"}};
}

}  // namespace console
