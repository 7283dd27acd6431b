// A whole converter run with the input and output names given and the rest typed: any
// keyboard text answers the format and address questions, any bytes are the input file.
// The run must end as the answers say (a format error, or a conversion whose output file
// is the reference's byte for byte) and never read an answer from beyond what was typed.
//
// Input: one byte k, then k bytes of keyboard text, then the input file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "fuzz/HexbinHarness.h"
#include "fuzz/HexbinReference.h"
#include "hexbin/ConverterRun.h"

namespace {

using fuzz::Check;

const std::string& Folder() {
    static const std::string folder = [] {
        std::string pattern = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                              std::string("/hexbin-fuzz-XXXXXX");
        Check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
        return pattern;
    }();
    return folder;
}

// The run's files go with the process (libFuzzer ends by exit() when its time is up).
void RemoveFolder() {
    std::remove((Folder() + "/in.hex").c_str());
    std::remove((Folder() + "/out.bin").c_str());
    rmdir(Folder().c_str());
}

// One answer as a person's line: up to its line feed (a carriage return before it is not
// part of it), at most 15 characters kept, up to a NUL as C text. Nothing when the typing
// had ended before the line began.
struct Keyboard {
    std::string_view text;
    bool Answer(std::string& answer) {
        if (text.empty()) return false;
        const size_t lineFeed = text.find('\n');
        std::string line(text.substr(0, lineFeed));
        text.remove_prefix(lineFeed == std::string_view::npos ? text.size() : lineFeed + 1);
        if (lineFeed != std::string_view::npos && !line.empty() && line.size() <= 15 && line.back() == '\r') {
            line.pop_back();
        }
        line = line.substr(0, 15);
        // A carriage return at the 16th character or later was cut with the rest.
        answer = line.c_str();
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t typed = std::min<size_t>(data[0], size - 1);
    const std::string_view keyboardText(reinterpret_cast<const char*>(data + 1), typed);
    const std::string_view file(reinterpret_cast<const char*>(data + 1 + typed), size - 1 - typed);

    // The folder first: a static made before the handler is registered outlives it.
    static const bool removedAtExit = !Folder().empty() && std::atexit(RemoveFolder) == 0;
    (void)removedAtExit;
    const std::string input = Folder() + "/in.hex";
    const std::string output = Folder() + "/out.bin";
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(file.data(), static_cast<std::streamsize>(file.size()));
    }
    std::remove(output.c_str());

    std::string keyboardBytes(keyboardText);
    std::FILE* keyboard = keyboardBytes.empty() ? std::fopen("/dev/null", "rb")
                                                : fmemopen(keyboardBytes.data(), keyboardBytes.size(), "rb");
    Check(keyboard != nullptr, "keyboard stream");
    fuzz::Collected console;
    hexbin::RunEnvironment environment;
    environment.keyboard = keyboard;
    environment.console = console.stream();
    const char* args[] = {input.c_str(), output.c_str()};
    const int status = hexbin::RunConverter(2, args, environment);
    std::fclose(keyboard);

    // What the answers say.
    Keyboard answers{keyboardText};
    std::string format = "I";
    std::string answer;
    if (answers.Answer(answer) && !answer.empty()) format = answer;
    char letter = format[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    std::ifstream written(output, std::ios::binary);
    if (letter != 'I' && letter != 'M') {
        Check(status == hexbin::kExitFailed, "a format error ended as a success");
        Check(!written, "a format error created the output file");
        Check(console.Text().find("Hex format type error!\n") != std::string::npos, "no format error text");
        return 0;
    }
    std::string address = letter == 'I' ? "0000" : "00000000";
    if (answers.Answer(answer) && !answer.empty()) address = answer;

    Check(status == hexbin::kExitCompleted, "a conversion did not complete");
    const std::string bytes{std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>()};
    const fuzz::ReferenceConversion expected =
        letter == 'I' ? fuzz::ReferenceIntel(file, address) : fuzz::ReferenceMotorola(file, address);
    const std::vector<uint8_t> want = expected.Output();
    Check(bytes.size() <= 262144, "output beyond 262,144 bytes");
    Check(bytes.size() == want.size() && std::equal(want.begin(), want.end(), bytes.begin(),
                                                    [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }),
          "output file differs from the reference");
    Check(console.Text().find(expected.header) != std::string::npos, "header lines");
    return 0;
}
