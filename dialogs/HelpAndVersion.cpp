#include "dialogs/HelpAndVersion.h"

#include <cstdio>
#include <cstring>

namespace dialogs {

std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv, const char* help,
                                       const char* versionLine) {
    // Wherever they stand, as the console front ends take them: the rest of the command
    // line belongs to Qt (-platform, -style), which is not asked here.
    for (int i = 1; i < argc; ++i) {
        const bool wantsHelp =
            std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0;
        if (wantsHelp || std::strcmp(argv[i], "--version") == 0) {
            std::fputs(wantsHelp ? help : versionLine, stdout);
            return 0;
        }
    }
    return std::nullopt;
}

}  // namespace dialogs
