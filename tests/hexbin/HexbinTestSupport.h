// Helpers of the converter tests: temporary folders, files, record builders, and a run of
// the real program with its keyboard fed from a text.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace hexbin_test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "hexbin-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    fs::path operator/(const std::string& name) const { return path / name; }
    fs::path path;
};

inline void WriteFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

inline std::optional<std::string> ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string HexByte(unsigned value) {
    static const char digits[] = "0123456789ABCDEF";
    return {digits[(value >> 4) & 0xF], digits[value & 0xF]};
}

// One Intel HEX record with its line end and a correct checksum.
inline std::string IntelRecord(unsigned type, unsigned offset, const std::string& data,
                               const char* lineEnd = "\r\n") {
    std::string line = ":";
    for (unsigned byte : {static_cast<unsigned>(data.size()), offset >> 8, offset, type})
        line += HexByte(byte);
    unsigned sum = static_cast<unsigned>(data.size()) + (offset >> 8) + offset + type;
    for (unsigned char c : data) {
        line += HexByte(c);
        sum += c;
    }
    line += HexByte((0x100 - (sum & 0xFF)) & 0xFF);
    line += lineEnd;
    return line;
}

inline std::string IntelSegment(unsigned segment) {
    return IntelRecord(2, 0,
                       std::string{static_cast<char>(segment >> 8), static_cast<char>(segment)});
}

inline std::string IntelEnd() {
    return ":00000001FF\r\n";
}

// One S-record of the given type (1, 2, 3 data; 0 header; 7, 8, 9 end) with a correct
// checksum; the address width follows the type.
inline std::string SRecord(unsigned type, uint32_t address, const std::string& data,
                           const char* lineEnd = "\n") {
    const unsigned addressBytes = (type == 2 || type == 8) ? 3 : (type == 3 || type == 7) ? 4 : 2;
    const unsigned count = addressBytes + static_cast<unsigned>(data.size()) + 1;
    std::string line = "S";
    line += static_cast<char>('0' + type);
    line += HexByte(count);
    unsigned sum = count;
    for (unsigned i = addressBytes; i-- > 0;) {
        const unsigned byte = (address >> (8 * i)) & 0xFF;
        line += HexByte(byte);
        sum += byte;
    }
    for (unsigned char c : data) {
        line += HexByte(c);
        sum += c;
    }
    line += HexByte(~sum & 0xFF);
    line += lineEnd;
    return line;
}

inline std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// n bytes first, first + 1, ... (modulo 256).
inline std::string Ramp(int first, size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((first + static_cast<int>(i)) & 0xFF);
    return s;
}

// size bytes of 0x00 with the given pieces laid over them.
inline std::string Image(size_t size, const std::vector<std::pair<size_t, std::string>>& pieces) {
    std::string image(size, '\0');
    for (const auto& [offset, bytes] : pieces) image.replace(offset, bytes.size(), bytes);
    return image;
}

struct ProgramRun {
    std::string console;  // everything the program printed on standard output
    int status = -1;      // exit status, or -1 if it did not exit normally
};

// Runs program in folder with the arguments, its standard input read from keyboard (a
// file, so that the end of the text is the end of the input).
inline ProgramRun RunProgram(const std::string& program, const fs::path& folder,
                             const std::vector<std::string>& args, const std::string& keyboard) {
    const fs::path keyboardFile = folder.parent_path() / (folder.filename().string() + ".keys");
    const fs::path consoleFile = folder.parent_path() / (folder.filename().string() + ".out");
    WriteFile(keyboardFile, keyboard);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open(keyboardFile.c_str(), O_RDONLY);
        const int out = open(consoleFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || chdir(folder.c_str()) != 0)
            _exit(127);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    ProgramRun run;
    int waitStatus = 0;
    if (pid > 0 && waitpid(pid, &waitStatus, 0) == pid && WIFEXITED(waitStatus))
        run.status = WEXITSTATUS(waitStatus);
    run.console = ReadFile(consoleFile).value_or("");
    std::error_code ignored;
    fs::remove(keyboardFile, ignored);
    fs::remove(consoleFile, ignored);
    return run;
}

// The names of the entries of folder and its subfolders, relative to it, sorted.
inline std::vector<std::string> ListFolder(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// A program found on the search path, or "" if there is none.
inline std::string FindTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return "";
}

}  // namespace hexbin_test
