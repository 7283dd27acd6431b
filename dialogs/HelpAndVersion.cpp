#include "dialogs/HelpAndVersion.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace dialogs {
namespace {

constexpr const char* kDialogExitStatus =
    "Exit status: 0 when the dialog closes; 2 when there is no desktop to show it on.\n";

constexpr const char* kEnvironment =
    "Environment: SERIAL_COM_MAP=\"COM1=/dev/pts/7,...\" maps COM names to devices;\n"
    "SERIAL_TRACE=1 writes every command and reply to standard error;\n"
    "KESTRUNE_NO_SOUND=1 silences the end sound.\n";

std::string OptionLine(const char* option, const char* text, int column) {
    std::string line = std::string("  ") + option;
    line.append(static_cast<std::size_t>(column) > line.size() + 1 ? column - line.size() : 1, ' ');
    return line + text + "\n";
}

}  // namespace

std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv, const char* program,
                                       const char* about, const char* version) {
    HelpTexts texts;
    texts.about = about;
    return AnswerHelpOrVersion(argc, argv, program, texts, version);
}

std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv, const char* program,
                                       const HelpTexts& texts, const char* version) {
    // Wherever they stand, as the console front ends take them: the rest of the command
    // line belongs to Qt (-platform, -style), which is not asked here.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::string help = texts.usage != nullptr
                                   ? std::string(texts.usage)
                                   : "usage: " + std::string(program) + " [--help | --version]\n";
            help += "\n" + std::string(texts.about) + "\nOptions:\n" + texts.options;
            help += OptionLine("-h, --help", "this text", texts.optionColumn);
            help += OptionLine("--version", "the program's version", texts.optionColumn);
            help += "\n" + std::string(texts.exitStatus != nullptr ? texts.exitStatus : kDialogExitStatus);
            help += "\n" + std::string(kEnvironment);
            std::fputs(help.c_str(), stdout);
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
