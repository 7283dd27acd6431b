/*
 * Reads an image either from kept bytes or from disk, behind one stream pointer: Open aims in_ at
 * held_ or file_, and Next and Failed work through it without knowing which. Open begins with
 * Close, so one reader can take several images in turn. Next has RecordOfLine find the record and
 * then cuts the caller's string to it.
 */
#include "image/ImageLines.h"

#include <filesystem>
#include <utility>

#include "image/ImageHold.h"

namespace image {
namespace {

constexpr char kEndOfFileMark = '\x1A';

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

}  // namespace

LineRecord RecordOfLine(std::string_view line) {
    LineRecord held;
    const std::size_t mark = line.find(kEndOfFileMark);
    held.endOfFile = mark != std::string_view::npos;
    held.record = line.substr(0, mark);
    while (!held.record.empty() && IsBlank(held.record.back())) held.record.remove_suffix(1);
    return held;
}

void ImageLines::HeldBuffer::Hold(std::shared_ptr<const std::string> bytes) {
    bytes_ = std::move(bytes);
    // Only ever read: the get area may point into the shared, constant bytes.
    char* begin = bytes_ ? const_cast<char*>(bytes_->data()) : nullptr;
    // The class adds no underflow, so the end of this get area reads as the end of the file.
    setg(begin, begin, begin == nullptr ? nullptr : begin + bytes_->size());
}

bool ImageLines::Open(const std::string& path) {
    Close();
    if (std::shared_ptr<const std::string> held = HeldImageBytes(path)) {
        heldBuffer_.Hold(std::move(held));
        in_ = &held_;
        return true;
    }
    if (std::error_code ec; !std::filesystem::is_regular_file(path, ec)) return false;
    file_.open(path, std::ios::in);
    if (file_.is_open()) in_ = &file_;
    return file_.is_open();
}

bool ImageLines::Next(std::string& line) {
    while (!atEndMark_ && in_ != nullptr && std::getline(*in_, line)) {
        const LineRecord held = RecordOfLine(line);
        // Stored before the empty check, since a mark alone on its line must still end the
        // reading.
        atEndMark_ = held.endOfFile;
        if (held.record.empty()) continue;
        line.resize(held.record.size());
        return true;
    }
    return false;
}

bool ImageLines::Failed() const {
    return in_ != nullptr && in_->bad();
}

void ImageLines::Close() {
    if (file_.is_open()) file_.close();
    file_.clear();
    heldBuffer_.Hold(nullptr);
    // Clears the end-of-file state of the last image; with it left set, getline on the next kept
    // image would fail at once.
    held_.clear();
    in_ = nullptr;
    atEndMark_ = false;
}

bool ImageReadable(const std::string& path) {
    ImageLines reader;
    if (!reader.Open(path)) return false;
    std::string line;
    reader.Next(line);
    return !reader.Failed();
}

}  // namespace image
