// A dialog program's --help and --version, answered before anything of Qt is made, so
// that they work where there is no desktop (a console login, an ssh session, a package
// check) and never open the window.
#pragma once

#include <optional>

namespace dialogs {

// When argv asks for -h, --help or --version: prints help or versionLine on standard
// output and returns the exit status (0); otherwise nullopt, and the dialog starts.
std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv, const char* help,
                                       const char* versionLine);

}  // namespace dialogs
