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

}  // namespace dialogs
