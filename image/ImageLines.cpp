#include "image/ImageLines.h"

#include <filesystem>

namespace image {

bool ImageLines::Open(const std::string& path) {
    Close();
    if (std::error_code ec; !std::filesystem::is_regular_file(path, ec)) return false;
    file_.open(path, std::ios::in);
    return file_.is_open();
}

bool ImageLines::Next(std::string& line) {
    if (!file_.is_open() || !std::getline(file_, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

bool ImageLines::Failed() const {
    return file_.bad();
}

void ImageLines::Close() {
    if (file_.is_open()) file_.close();
    file_.clear();
}

bool ImageReadable(const std::string& path) {
    ImageLines reader;
    if (!reader.Open(path)) return false;
    std::string line;
    reader.Next(line);
    return !reader.Failed();
}

}  // namespace image
