#include "hexbin/ConverterRun.h"

#include <cstdlib>
#include <cstring>

#include "hexbin/ConversionWindow.h"
#include "hexbin/ConvertIntel.h"
#include "hexbin/ConvertMotorola.h"
#include "hexbin/FileIdentity.h"

namespace hexbin {
namespace {

// What the user sees, word for word.
constexpr const char* kBannerTitle = "     Halcyra Extended Hex to Binary converter V2.2 \n";
constexpr const char* kBannerNotice =
    "     Firmware image preparation tool for the Kestrune service kit \n";
constexpr const char* kBannerSize = "Max conversion size : 256 K bytes\n";
constexpr const char* kAskInputName = "Input HEX file name: ";
constexpr const char* kAskOutputName = "Output BIN file name[%s]: ";
constexpr const char* kAskFormatTitle = "HEX file format \n";
constexpr const char* kAskFormat = "<I>ntel /<M>otorola [%s] : ";
constexpr const char* kAskSegment = "Input CODE segment address[%s]: ";
constexpr const char* kAskStartAddress = "Input start address[%s]: ";
constexpr const char* kInputNotFound = "Input HEX file not found!\n";
constexpr const char* kOutputDirectoryError = "Output BIN file directory error \n";
constexpr const char* kFormatError = "Hex format type error!\n";
constexpr const char* kWait = "Wait...";
constexpr const char* kNoMemory = "Insufficient memory size !\n";
constexpr const char* kComplete = "Convert complete \n";
// Ends of our own, where a run would otherwise lose data or report a failure as success.
constexpr const char* kOutputIsInput = "Output BIN file is the input HEX file!\n";
constexpr const char* kInputReadError = "Input HEX file read error \n";
constexpr const char* kOutputWriteError = "Output BIN file write error \n";

constexpr size_t kNameCapacity = 127;
constexpr size_t kFormatCapacity = 127;
constexpr size_t kAddressCapacity = 15;
constexpr size_t kShortAnswerCapacity = 15;

struct RunState {
    char inputName[kNameCapacity + 1] = {};
    char outputName[kNameCapacity + 1] = {};
    char formatText[kFormatCapacity + 1] = {};
    char addressText[kAddressCapacity + 1] = {};
    char baseName[kNameCapacity + 1] = {};
};

// Copies text into a field of capacity characters; longer text is cut to it.
void SetField(char* field, size_t capacity, const char* text) {
    std::snprintf(field, capacity + 1, "%s", text);
}

char FormatLetter(const RunState& state) {
    const char c = state.formatText[0];
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Reads one line of the keyboard into answer, without its line end (a line feed, or a
// carriage return and line feed), cut to capacity characters; the rest of a longer line
// is read and dropped so that it never answers the next question. Returns false when the
// keyboard input had ended before the line began.
bool ReadAnswer(std::FILE* keyboard, char* answer, size_t capacity) {
    size_t length = 0;
    bool any = false;
    int c;
    while ((c = std::getc(keyboard)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (length < capacity) answer[length++] = static_cast<char>(c);
    }
    if (length > 0 && answer[length - 1] == '\r' && c == '\n') --length;
    answer[length] = '\0';
    return any;
}

void Prompt(const RunEnvironment& io, const char* format, const char* current) {
    std::fprintf(io.console, format, current);
    std::fflush(io.console);
}

// Asks until the answer is not empty. Returns false when the keyboard input ends first;
// inputName then stays empty and the run ends at the opening of the input file.
bool AskInputName(RunState& state, const RunEnvironment& io) {
    for (;;) {
        std::fputs(kAskInputName, io.console);
        std::fflush(io.console);
        if (!ReadAnswer(io.keyboard, state.inputName, kNameCapacity)) return false;
        if (state.inputName[0] != '\0') return true;
    }
}

// A question with a default: an empty answer, or the end of the keyboard input, keeps it.
void AskWithDefault(const RunEnvironment& io, const char* format, char* field, size_t fieldCapacity,
                    size_t answerCapacity) {
    Prompt(io, format, field);
    char answer[kNameCapacity + 1];
    if (ReadAnswer(io.keyboard, answer, answerCapacity) && answer[0] != '\0')
        SetField(field, fieldCapacity, answer);
}

void AskOutputName(RunState& state, const RunEnvironment& io) {
    AskWithDefault(io, kAskOutputName, state.outputName, kNameCapacity, kNameCapacity);
}

void AskFormat(RunState& state, const RunEnvironment& io) {
    std::fputs(kAskFormatTitle, io.console);
    AskWithDefault(io, kAskFormat, state.formatText, kFormatCapacity, kShortAnswerCapacity);
}

void AskAddress(RunState& state, const RunEnvironment& io) {
    const char letter = FormatLetter(state);
    if (letter != 'I' && letter != 'M') return;
    AskWithDefault(io, letter == 'I' ? kAskSegment : kAskStartAddress, state.addressText,
                   kAddressCapacity, kShortAnswerCapacity);
}

// inputName up to its first period, wherever that stands (a folder or a leading "./" too).
void FormBaseName(RunState& state) {
    size_t i = 0;
    for (; state.inputName[i] != '\0' && state.inputName[i] != '.'; ++i)
        state.baseName[i] = state.inputName[i];
    state.baseName[i] = '\0';
}

// Takes the arguments and asks for whatever they left out.
void GatherSettings(RunState& state, int argCount, const char* const* args,
                    const RunEnvironment& io) {
    // With more than four arguments none is taken and nothing is asked: inputName stays
    // empty and the run ends at the opening of the input file.
    if (argCount > 4) return;
    char* const fields[] = {state.inputName, state.outputName, state.formatText, state.addressText};
    const size_t capacities[] = {kNameCapacity, kNameCapacity, kFormatCapacity, kAddressCapacity};
    for (int i = 0; i < argCount; ++i) SetField(fields[i], capacities[i], args[i]);

    if (argCount == 0 && !AskInputName(state, io)) return;
    FormBaseName(state);
    if (argCount <= 1) {
        // A long base name is cut rather than the extension, so that the default never comes
        // out as the input name itself.
        std::snprintf(state.outputName, sizeof state.outputName, "%.*s.BIN",
                      static_cast<int>(kNameCapacity - 4), state.baseName);
        AskOutputName(state, io);
    }
    if (argCount <= 2) {
        SetField(state.formatText, kFormatCapacity, "I");
        AskFormat(state, io);
    }
    if (argCount <= 3) {
        const char letter = FormatLetter(state);
        if (letter == 'I') SetField(state.addressText, kAddressCapacity, "0000");
        if (letter == 'M') SetField(state.addressText, kAddressCapacity, "00000000");
        AskAddress(state, io);
    }
}

// Opens the input for reading in binary mode. A folder opens on this system but is no
// hex file; it is refused as a missing file would be.
std::FILE* OpenInput(const char* name) {
    if (name[0] == '\0') return nullptr;
    std::FILE* input = std::fopen(name, "rb");
    if (!input) return nullptr;
    if (IsFolder(input)) {
        std::fclose(input);
        return nullptr;
    }
    return input;
}

// Whether outputName names the already open input file (creating the output would empty
// the input before it is read).
bool IsInputFile(const char* outputName, std::FILE* input) {
    return IsSameFile(outputName, input);
}

// Creates the output, converts into the window and writes the window's filled part.
int ConvertIntoOutput(RunState& state, std::FILE* input, char letter, ConversionWindow& window,
                      std::FILE* console) {
    if (IsInputFile(state.outputName, input)) {
        std::fputs(kOutputIsInput, console);
        return kExitFailed;
    }
    std::FILE* output = std::fopen(state.outputName, "wb");
    if (!output) {
        std::fputs(kOutputDirectoryError, console);
        return kExitFailed;
    }
    // The window goes out in 512-byte pieces; a larger stream buffer turns them into a
    // handful of system calls. One run has one output stream at a time.
    static char outputBuffer[65536];
    std::setvbuf(output, outputBuffer, _IOFBF, sizeof outputBuffer);
    std::fputs(kWait, console);
    std::fputs("\n", console);

    const int32_t windowEnd = letter == 'I'
                                  ? ConvertIntel(input, state.addressText, window, console)
                                  : ConvertMotorola(input, state.addressText, window, console);
    if (std::ferror(input)) {
        std::fclose(output);
        std::fputs(kInputReadError, console);
        return kExitFailed;
    }

    bool written = true;
    if (windowEnd != 0) written = WriteWindow(window, output, 0, windowEnd - 1) == windowEnd - 1;
    // Data still in the stream's buffer reaches the file only here; a failed close is a
    // failed write.
    if (std::fclose(output) != 0) written = false;
    if (!written) {
        std::fputs(kOutputWriteError, console);
        return kExitFailed;
    }
    std::fputs(kComplete, console);
    return kExitCompleted;
}

// The part of the run from the opening of the input on; the input is open.
int ConvertFile(RunState& state, std::FILE* input, const RunEnvironment& io) {
    std::FILE* console = io.console;
    const char letter = FormatLetter(state);
    // The format letter and the window are settled before the output file is created, so
    // that a run that cannot convert leaves an existing output file as it was. The texts
    // come out as before: "Wait..." still stands in front of the memory message.
    if (letter != 'I' && letter != 'M') {
        std::fputs(kFormatError, console);
        return kExitFailed;
    }
    ConversionWindow window;
    window.bytes = io.obtainWindow();
    if (!window.bytes) {
        std::fputs(kWait, console);
        std::fputs(kNoMemory, console);
        return kExitFailed;
    }
    const int status = ConvertIntoOutput(state, input, letter, window, console);
    io.releaseWindow(window.bytes);
    return status;
}

}  // namespace

uint8_t* ObtainWindow() {
    return static_cast<uint8_t*>(std::calloc(static_cast<size_t>(kWindowSize), 1));
}

void ReleaseWindow(uint8_t* bytes) {
    std::free(bytes);
}

int RunConverter(int argCount, const char* const* args, const RunEnvironment& environment) {
    std::FILE* console = environment.console;
    std::fputs("\n", console);
    std::fputs(kBannerTitle, console);
    std::fputs(kBannerNotice, console);
    std::fputs(kBannerSize, console);
    std::fputs("\n", console);

    RunState state;
    GatherSettings(state, argCount, args, environment);
    std::fputs("\n", console);

    std::FILE* input = OpenInput(state.inputName);
    if (!input) {
        std::fputs(kInputNotFound, console);
        std::fflush(console);
        return kExitFailed;
    }
    const int status = ConvertFile(state, input, environment);
    std::fclose(input);
    std::fflush(console);
    return status;
}

}  // namespace hexbin
