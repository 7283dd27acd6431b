// The whole-image check that both programs run before they touch a device: an image
// whose lines are damaged (cut short, edited by hand, a bad record checksum) would be
// sent as it stands, summed the same way on both ends, and end as a corrupt firmware
// reported as good.
//
// What real image files carry is not damage: CR LF line ends, blank lines, blanks at a
// line's end, and a DOS end-of-file mark (0x1A) after the end record. None of it reaches
// a device: the check judges each line's record as the jobs' reader (ImageLines) gives
// it, and nothing after the mark, which the reader never gives. Record types are not
// judged beyond their own length and checksum: which of them a job sends, sums or skips
// stays the job's business.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "outcome/Outcome.h"

namespace image {

enum class RecordFormat {
    IntelHex,  // ":" count address type data checksum; end record type 01
    SRecord,   // "S" type count address data checksum; end record S7, S8 or S9
};

struct ImageDamage {
    uint32_t line = 0;  // 1-based line of the file
    std::string what;   // what is wrong with it, in words for the technician
};

// Checks an image one line at a time, so that a file of any size is read once, in
// pieces. Lines are given without their line feed, in file order.
class ImageChecker {
  public:
    explicit ImageChecker(RecordFormat format) : format_(format) {}

    // False once damage has been found (Damage() then tells where).
    bool Line(std::string_view line);
    // After the last line: the damage, if any. An image without a single line is not
    // judged here; the jobs refuse it in their own words.
    std::optional<ImageDamage> Finish();
    // Marks the image as unreadable after the lines given so far.
    void ReadFailed();

    const std::optional<ImageDamage>& Damage() const { return damage_; }

  private:
    bool Fail(std::string what);
    bool CheckRecord(std::string_view record);

    const RecordFormat format_;
    uint32_t lines_ = 0;
    bool ended_ = false;        // the end record has been seen
    bool pastEofMark_ = false;  // everything after a DOS end-of-file mark is ignored
    std::optional<ImageDamage> damage_;
};

// The image held in text, split into lines as a line-by-line reader splits a file: at
// each line feed, a last line without one counts, a final line feed adds none.
std::optional<ImageDamage> CheckImageText(std::string_view text, RecordFormat format);

// The image file at path. What cannot be opened, is no plain file (a folder, a pipe, a
// device), or fails its first read is not judged (nullopt): the jobs have their own
// ending for an image they cannot read.
std::optional<ImageDamage> CheckImageFile(const std::string& path, RecordFormat format);

// The name by which a message speaks of the image at path: its own file name, or
// fixedName when path has none. A job's fixed image keeps its fixed words that way, and a
// file given by the user is named as given ("x.hex damaged at line 5", not "dsp.hex").
std::string ImageName(const std::string& path, std::string_view fixedName);

// The one log line of a refused image: "<fileName> damaged at line <n>: <what>".
std::string DamageText(std::string_view fileName, const ImageDamage& damage);

// What a job finds out before it opens the port: whether the image at path can be
// flashed, and if not, why. Every way of failing is caught here, so that no byte goes to
// a device for an image that cannot be flashed: no such file, a folder, no plain file or
// one we may not read, damage, and nothing to program.
struct ImageVerdict {
    outcome::ImageReason refusal = outcome::ImageReason::None;  // None: it may be sent
    std::optional<ImageDamage> damage;                          // for Damaged
    uint32_t blocks = 0;  // the lines that isBlock counts (every line without one)
};
// Which lines of an image are blocks (what the job sends); an image with none is empty.
using BlockTest = bool (*)(std::string_view line);
ImageVerdict CheckBeforeFlashing(const std::string& path, RecordFormat format,
                                 BlockTest isBlock = nullptr);

}  // namespace image
