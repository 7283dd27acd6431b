// A dialog program's --help and --version, answered before anything of Qt is made, so
// that they work where there is no desktop (a console login, an ssh session, a package
// check) and never open the window.
#pragma once

#include <optional>

namespace dialogs {

// When argv asks for -h, --help or --version: prints the help (the usage line, about,
// then the options, exit statuses and environment that both programs share) or the line
// "program version" on standard output and returns the exit status (0); otherwise
// nullopt, and the dialog starts.
std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv, const char* program,
                                       const char* about, const char* version);

// The help of a program that takes a command line of its own besides the shared options.
struct HelpTexts {
    const char* usage = nullptr;       // the usage lines; null: "usage: PROGRAM [--help | --version]"
    const char* about = "";            // what the program does, before the options
    const char* options = "";          // its own option lines, listed before -h and --version
    int optionColumn = 14;             // where the option lines' descriptions begin
    const char* exitStatus = nullptr;  // the "Exit status: ..." text; null: the dialogs'
};
std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv, const char* program,
                                       const HelpTexts& texts, const char* version);

}  // namespace dialogs
