#include "image/ImageCheck.h"

#include <cstdio>
#include <vector>

#include "image/Checksums.h"
#include "image/ImageHold.h"
#include "image/ImageLines.h"
#include "platform/Files.h"

namespace image {
namespace {

// The longest line that is kept whole: no record comes near it, and a file without line
// ends cannot take all memory. A longer one keeps this much and one character more.
constexpr std::size_t kLongestKept = 1 << 20;

constexpr char kEofMark = '\x1A';
constexpr uint8_t kNotHex = 35;  // HexDigitValue of anything but a hexadecimal digit

std::string Hex2(unsigned value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
    return text;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Byte value of the two hexadecimal digits at a 0-based index (already known to be digits).
unsigned ByteAt(std::string_view record, std::size_t index) {
    return HexDigitValue(record[index]) * 16u + HexDigitValue(record[index + 1]);
}

std::string NotHexText(char c, std::size_t column) {
    const auto code = static_cast<unsigned char>(c);
    const std::string shown = c == ' '                     ? std::string("a blank")
                              : code > 0x20 && code < 0x7F ? "\"" + std::string(1, c) + "\""
                                                           : "byte 0x" + Hex2(code);
    return shown + " at column " + std::to_string(column) + " is not a hexadecimal digit";
}

// Bytes of the address field of each S-record type; 0 where the type has none we know.
std::size_t SRecordAddressBytes(char type) {
    switch (type) {
        case '0':
        case '1':
        case '5':
        case '9':
            return 2;
        case '2':
        case '6':
        case '8':
            return 3;
        case '3':
        case '7':
            return 4;
        default:
            return 0;
    }
}

}  // namespace

bool ImageChecker::Fail(std::string what) {
    damage_ = ImageDamage{lines_, std::move(what)};
    return false;
}

bool ImageChecker::Line(std::string_view line) {
    if (damage_) return false;
    ++lines_;
    if (pastEofMark_) return true;

    // The record as the jobs read and send it (ImageLines): what is judged is what goes out.
    const LineRecord held = RecordOfLine(line);
    if (!held.record.empty()) {
        if (ended_) return Fail("text after the end record");
        if (!CheckRecord(held.record)) return false;
    }
    if (held.endOfFile) {
        if (!ended_) {
            return Fail("end-of-file mark (0x1A) at column " +
                        std::to_string(line.find(kEofMark) + 1) +
                        " before the end record: the file is cut short");
        }
        pastEofMark_ = true;
    }
    return true;
}

bool ImageChecker::CheckRecord(std::string_view record) {
    const bool intel = format_ == RecordFormat::IntelHex;
    // Intel: ':' then hex from index 1. S-record: 'S', the type digit, then hex from index 2.
    const std::size_t hexFrom = intel ? 1 : 2;
    if (intel && record[0] != ':') return Fail("not an Intel HEX record (no \":\" at its start)");
    if (!intel && (record[0] != 'S' || record.size() < 2 || record[1] < '0' || record[1] > '9')) {
        return Fail("not an S-record (no \"S\" and a digit at its start)");
    }
    for (std::size_t i = hexFrom; i < record.size(); ++i) {
        if (HexDigitValue(record[i]) == kNotHex) return Fail(NotHexText(record[i], i + 1));
    }
    if (record.size() < hexFrom + 2) return Fail("too short for a record");

    const unsigned count = ByteAt(record, hexFrom);
    // Intel: colon, count, 2 address bytes, type, count data bytes, checksum.
    // S-record: "S" and type, count, then count bytes of address, data and checksum.
    const std::size_t needed = intel ? 11 + 2 * std::size_t{count} : 4 + 2 * std::size_t{count};
    if (record.size() != needed) {
        // A line beyond the kept part was cut: its true length is not known here.
        const std::string length = record.size() > kLongestKept ? std::string("more than 1 MiB of")
                                                                : std::to_string(record.size());
        return Fail("the record has " + length + " characters, its count " + Hex2(count) +
                    " needs " + std::to_string(needed));
    }
    if (!intel) {
        const std::size_t addressBytes = SRecordAddressBytes(record[1]);
        if (count < addressBytes + 1) {
            return Fail("count " + Hex2(count) + " is too small for an S" +
                        std::string(1, record[1]) + " record");
        }
    }

    unsigned sum = 0;
    for (std::size_t i = hexFrom; i + 2 < record.size(); i += 2) sum += ByteAt(record, i);
    const unsigned given = ByteAt(record, record.size() - 2);
    // Intel: the bytes and the checksum add up to 0; S-record: the checksum is the ones'
    // complement of the bytes' sum.
    const unsigned wanted = intel ? (0x100u - (sum & 0xFFu)) & 0xFFu : ~sum & 0xFFu;
    if (given != wanted) {
        return Fail("record checksum is " + Hex2(given) + ", should be " + Hex2(wanted));
    }

    if (intel ? ByteAt(record, 7) == 0x01
              : record[1] == '7' || record[1] == '8' || record[1] == '9') {
        ended_ = true;
    }
    return true;
}

void ImageChecker::ReadFailed() {
    if (!damage_) damage_ = ImageDamage{lines_ + 1, "the file cannot be read from here on"};
}

std::optional<ImageDamage> ImageChecker::Finish() {
    if (damage_) return damage_;
    if (lines_ == 0) return std::nullopt;
    if (!ended_) {
        const char* end = format_ == RecordFormat::IntelHex ? "(type 01)" : "(S7, S8 or S9)";
        Fail(std::string("no end record ") + end + " follows: the file is cut short");
    }
    return damage_;
}

namespace {

// Splits a stream of text into lines, carrying a line that runs across pieces, and hands
// each to sink (which returns false to stop). A line longer than any record could be is
// kept only in part, so that a file without line ends cannot take all memory; what it
// holds beyond that part still shows in the check.
template <class Sink>
class LineSplitter {
  public:
    explicit LineSplitter(Sink& sink) : sink_(sink) {}

    bool Feed(std::string_view piece) {
        while (!piece.empty()) {
            const std::size_t feed = piece.find('\n');
            const std::string_view part = piece.substr(0, feed);
            if (feed != std::string_view::npos && pending_.empty() && !overlong_) {
                if (!sink_(part)) return false;
            } else {
                Keep(part);
                if (feed == std::string_view::npos) return true;
                if (!EndLine()) return false;
            }
            piece.remove_prefix(feed + 1);
        }
        return true;
    }

    // The last line, when the text does not end with a line feed.
    void End() {
        if (!pending_.empty() || overlong_) EndLine();
    }

  private:
    void Keep(std::string_view part) {
        const std::size_t room = kLongestKept - pending_.size();
        pending_.append(part.substr(0, room));
        if (part.size() <= room) return;
        overlong_ = true;
        if (overflowText_) return;
        for (char c : part.substr(room)) {
            if (!IsBlank(c)) {
                overflowText_ = c;
                break;
            }
        }
    }

    bool EndLine() {
        if (overflowText_) pending_.push_back(*overflowText_);
        const bool sound = sink_(pending_);
        pending_.clear();
        overlong_ = false;
        overflowText_.reset();
        return sound;
    }

    Sink& sink_;
    std::string pending_;
    bool overlong_ = false;
    std::optional<char> overflowText_;  // the first character past the kept part, not a blank
};

}  // namespace

std::optional<ImageDamage> CheckImageText(std::string_view text, RecordFormat format) {
    ImageChecker checker(format);
    auto line = [&checker](std::string_view l) { return checker.Line(l); };
    LineSplitter splitter(line);
    if (splitter.Feed(text)) splitter.End();
    return checker.Finish();
}

namespace {

// How the reading of an image file went, line by line through sink.
enum class ReadResult { Read, CannotOpen, NotAFile, NothingReadable };

template <class Sink>
ReadResult ReadImageFile(const std::string& path, Sink& sink, ImageChecker& checker) {
    // An image a hold keeps is judged by the bytes that will be sent.
    if (const std::shared_ptr<const std::string> held = HeldImageBytes(path)) {
        LineSplitter splitter(sink);
        if (splitter.Feed(*held)) splitter.End();
        return ReadResult::Read;
    }
    // In binary on every system: a text-mode read drops CR and stops at a DOS end-of-file
    // mark, and the lines (and the image's digest) would differ. A pipe or a device by that
    // name would never end: only files are images.
    platform::InputFile file;
    switch (file.Open(path)) {
        case platform::InputFile::Opened::Ok:
            break;
        case platform::InputFile::Opened::CannotOpen:
            return ReadResult::CannotOpen;
        case platform::InputFile::Opened::NotAFile:
            return ReadResult::NotAFile;
    }

    LineSplitter splitter(sink);
    std::vector<char> buffer(64 * 1024);
    bool anyRead = false;
    bool readFailed = false;
    for (;;) {
        const long got = file.Read(buffer.data(), buffer.size());
        if (got < 0) {
            readFailed = true;
            break;
        }
        if (got == 0) {
            splitter.End();
            break;
        }
        anyRead = true;
        if (!splitter.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) break;
    }
    if (readFailed) {
        // Unreadable from the start is no image at all; part-way it is a damaged one.
        if (!anyRead) return ReadResult::NothingReadable;
        checker.ReadFailed();
    }
    return ReadResult::Read;
}

}  // namespace

std::optional<ImageDamage> CheckImageFile(const std::string& path, RecordFormat format) {
    ImageChecker checker(format);
    auto line = [&checker](std::string_view l) { return checker.Line(l); };
    if (ReadImageFile(path, line, checker) != ReadResult::Read) return std::nullopt;
    return checker.Finish();
}

ImageVerdict CheckBeforeFlashing(const std::string& path, RecordFormat format, BlockTest isBlock) {
    using outcome::ImageReason;
    ImageVerdict verdict;
    const platform::PathState entry = platform::LookAt(path);
    if (entry.kind == platform::PathKind::Missing ||
        entry.kind == platform::PathKind::Unreachable) {
        // A folder on the way that we may not enter hides the file: we cannot read it.
        verdict.refusal = entry.kind == platform::PathKind::Missing ? ImageReason::Missing
                                                                    : ImageReason::Unreadable;
        return verdict;
    }
    if (entry.kind == platform::PathKind::Folder) {
        verdict.refusal = ImageReason::Folder;
        return verdict;
    }
    ImageChecker checker(format);
    auto line = [&](std::string_view l) {
        if (isBlock == nullptr || isBlock(l)) ++verdict.blocks;
        return checker.Line(l);
    };
    if (ReadImageFile(path, line, checker) != ReadResult::Read) {
        verdict.refusal = ImageReason::Unreadable;
        return verdict;
    }
    verdict.damage = checker.Finish();
    if (verdict.damage) {
        verdict.refusal = ImageReason::Damaged;
    } else if (verdict.blocks == 0) {
        verdict.refusal = ImageReason::Empty;
    }
    return verdict;
}

std::string ImageName(const std::string& path, std::string_view fixedName) {
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.empty() ? std::string(fixedName) : name;
}

std::string DamageText(std::string_view fileName, const ImageDamage& damage) {
    return std::string(fileName) + " damaged at line " + std::to_string(damage.line) + ": " +
           damage.what;
}

}  // namespace image
