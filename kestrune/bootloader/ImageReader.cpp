/*
 * Reads an image as text lines and sorts those lines by fixed character positions. A reader goes
 * through Open, then Next until it returns false, then Failed, which tells a broken read from a
 * normal end. The line tests keep no state and check the length before they index, so a short or
 * empty line is simply no match.
 */
#include "kestrune/bootloader/ImageReader.h"

#include <filesystem>

#include "image/Checksums.h"

namespace kestrune {

bool ImageReader::Open(const std::string& path) {
    // Closing first also clears the stream's flags, so one reader can open several files in turn.
    Close();
    // Only a plain file is an image: a folder cannot be read, a pipe would hold the job at
    // its open and a device would never end.
    if (std::error_code ec; !std::filesystem::is_regular_file(path, ec)) return false;
    file_.open(path, std::ios::in);
    return file_.is_open();
}

bool ImageReader::Next(std::string& line) {
    if (!file_.is_open() || !std::getline(file_, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

bool ImageReader::Failed() const {
    // Reaching the end sets only the eof and fail bits; bad is kept for a real read error.
    return file_.bad();
}

void ImageReader::Close() {
    if (file_.is_open()) file_.close();
    file_.clear();
}

bool ImageReadable(const std::string& path) {
    ImageReader reader;
    if (!reader.Open(path)) return false;
    std::string line;
    // Opening alone does not prove that the content can be read, so one line is tried. An empty
    // file yields no line but sets no bad bit, and passes.
    reader.Next(line);
    return !reader.Failed();
}

bool IsIntelDataLine(std::string_view line) {
    return line.size() >= 9 && line[8] == '0';
}

bool IsDspVerificationLine(std::string_view line) {
    return line.size() >= 7 && line.substr(3, 4) == "7FFE";
}

bool IsS2Record(std::string_view line) {
    return line.size() >= 2 && line[1] == '2';
}

uint32_t ModuleAddress(std::string_view line) {
    return image::ParseHex6(line.size() > 4 ? line.substr(4) : std::string_view{});
}

bool IsModuleExcluded(uint32_t address) {
    return address >= 0xC000 && address <= 0x13FFF;
}

bool IsModuleVerificationRecord(std::string_view line) {
    return line.size() >= 10 && line.substr(5, 5) == "1BFFF";
}

bool IsModuleBlock(std::string_view line) {
    return IsS2Record(line) && !IsModuleExcluded(ModuleAddress(line));
}

}  // namespace kestrune
