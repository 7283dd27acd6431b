#include "dialogs/HelpAndVersion.h"

#include <cstdio>
#include <cstring>

namespace dialogs {
namespace {

constexpr const char* kSharedHelp =
    "\n"
    "Options:\n"
    "  -h, --help  this text\n"
    "  --version   the program's version\n"
    "\n"
    "Exit status: 0 when the dialog closes; 2 when there is no desktop to show it on.\n"
    "\n"
    "Environment: SERIAL_COM_MAP=\"COM1=/dev/pts/7,...\" maps COM names to devices;\n"
    "SERIAL_TRACE=1 writes every command and reply to standard error;\n"
    "KESTRUNE_NO_SOUND=1 silences the end sound.\n";

}  // namespace

std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv, const char* program,
                                       const char* about, const char* version) {
    // Wherever they stand, as the console front ends take them: the rest of the command
    // line belongs to Qt (-platform, -style), which is not asked here.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::printf("usage: %s [--help | --version]\n\n%s%s", program, about, kSharedHelp);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", program, version);
            return 0;
        }
    }
    return std::nullopt;
}

}  // namespace dialogs
