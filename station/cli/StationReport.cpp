/*
 * Reads records files, counts their boards per station, lane, image and hour, and renders the
 * result as text, JSON or HTML. ReadReport loads each file whole and passes it to AddRecords,
 * which turns each line into a Board through a strict JSON reader or notes it as a bad line. An
 * accepted board is counted once in every one of the four groupings, so each of them sums to the
 * same total. The three renderers only read the Report and share the yield, the order of failures
 * and SpreadOf. SpreadOf needs sorted durations, which is why AddRecords sorts them before it
 * returns.
 */
#include "station/cli/StationReport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/Json.h"
#include "outcome/Outcome.h"

namespace station::cli {
namespace {

// One flat value of a record; a nested object or array is read whole and kept as Other.
struct Value {
    // The reader changes kind only for strings, integers of limited length and null. A value such
    // as true, 2.5 or [1] stays Other and so fails a lookup that asks for a certain kind.
    enum class Kind { String, Integer, Other, Null } kind = Kind::Other;
    std::string text;
    int64_t number = 0;
};

// Just enough JSON to read a records line strictly: a line that is not one whole object
// is no record, whatever it holds.
class LineReader {
  public:
    // The reader keeps a reference, so the text has to outlive it. It also reads forward only: at_
    // is not rewound, which makes a reader good for one call of Object.
    explicit LineReader(const std::string& text) : text_(text) {}

    std::optional<std::map<std::string, Value>> Object() {
        std::map<std::string, Value> fields;
        if (!ObjectInto(&fields, 0)) return std::nullopt;
        // AddRecords cuts lines at the newline alone, so the carriage return of a CRLF file is
        // still here and is skipped as a blank. After that the object must have used up the whole
        // text: {"a":1} x is refused.
        Blanks();
        if (at_ != text_.size()) return std::nullopt;
        return fields;
    }

  private:
    static constexpr int kDeepest = 32;

    void Blanks() {
        while (at_ < text_.size() && std::strchr(" \t\r\n", text_[at_]) != nullptr) ++at_;
    }
    // Blanks are skipped even when c does not follow, but the other character stays unread. That
    // lets a caller try a comma first and the closing bracket next.
    bool Take(char c) {
        Blanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // fields is null for a nested object. Its grammar is checked all the same, but its keys and
    // values are dropped and a key that occurs twice in it is not noticed.
    bool ObjectInto(std::map<std::string, Value>* fields, int depth) {
        if (depth > kDeepest || !Take('{')) return false;
        if (Take('}')) return true;
        // The empty object has returned already, so a key must follow here and after each comma. A
        // trailing comma, as in {"a":1,}, fails because String finds a brace where it needs a
        // quote.
        do {
            std::string key;
            Blanks();
            if (!String(key) || !Take(':')) return false;
            Value value;
            if (!AnyValue(value, depth)) return false;
            // emplace refuses a key that is already there. A line with two "lane" keys is thus no
            // record, instead of one of the two values winning unseen.
            if (fields != nullptr && !fields->emplace(key, value).second) return false;  // twice
        } while (Take(','));
        return Take('}');
    }
    // The first character decides what is read. Whatever is no string, object, array or known word
    // is left to Number, which refuses anything that does not begin like a number.
    bool AnyValue(Value& value, int depth) {
        Blanks();
        if (at_ >= text_.size()) return false;
        const char c = text_[at_];
        if (c == '"') {
            value.kind = Value::Kind::String;
            return String(value.text);
        }
        if (c == '{') return ObjectInto(nullptr, depth + 1);
        if (c == '[') {
            ++at_;
            if (Take(']')) return true;
            do {
                Value item;
                if (!AnyValue(item, depth + 1)) return false;
            } while (Take(','));
            return Take(']');
        }
        for (const char* word : {"true", "false", "null"}) {
            // Only the word's own length is compared, so truex is read as true here; the x left
            // over then fails the caller's Take for a comma or a closing bracket.
            if (text_.compare(at_, std::strlen(word), word) == 0) {
                at_ += std::strlen(word);
                if (word[0] == 'n') value.kind = Value::Kind::Null;
                return true;
            }
        }
        return Number(value);
    }
    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?
    bool Number(Value& value) {
        // end runs ahead while at_ stays on the first character, so the number can be cut out in
        // one piece once its form has proved right.
        std::size_t end = at_;
        auto digit = [&] { return end < text_.size() && text_[end] >= '0' && text_[end] <= '9'; };
        auto digitsFrom = [&] {
            const std::size_t first = end;
            while (digit()) ++end;
            return end > first;
        };
        if (end < text_.size() && text_[end] == '-') ++end;
        // A leading zero is the whole integer part. In 012 the number ends after the 0, and the
        // caller then fails on the 1.
        if (end < text_.size() && text_[end] == '0') {
            ++end;
        } else if (!digitsFrom()) {
            return false;
        }
        // The comma operator steps over the point before digits are asked for: 1.5 passes, while
        // 1. is refused.
        if (end < text_.size() && text_[end] == '.' && (++end, !digitsFrom())) return false;
        if (end < text_.size() && (text_[end] == 'e' || text_[end] == 'E')) {
            ++end;
            if (end < text_.size() && (text_[end] == '+' || text_[end] == '-')) ++end;
            if (!digitsFrom()) return false;
        }
        const std::string digits = text_.substr(at_, end - at_);
        at_ = end;
        // int64_t holds every number of 18 digits, so stoll cannot go out of range here; the minus
        // sign counts towards the 18. A longer number, or 1e3, is still valid JSON but stays
        // Other, and BoardOf then refuses it as a lane or a duration.
        const bool integer =
            digits.find_first_of(".eE") == std::string::npos && digits.size() <= 18;
        if (integer) {
            value.kind = Value::Kind::Integer;
            value.number = std::stoll(digits);
        }
        return true;
    }
    // Decodes a quoted text onto the end of out and expects the opening quote at at_, so callers
    // skip blanks first. Text that ends before the closing quote is a failure, and out may then
    // hold a part of it.
    bool String(std::string& out) {
        if (at_ >= text_.size() || text_[at_] != '"') return false;
        ++at_;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') return true;
            // Raw control characters are not allowed in a JSON string. Without the cast, bytes of
            // UTF-8 above 0x7F would be negative where char is signed, and they would be refused
            // too.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) return false;
            const char e = text_[at_++];
            const char* plain = std::strchr("\"\\/bfnrt", e);
            // strchr also finds the zero that ends its list, so a zero byte after the backslash
            // has to be ruled out separately.
            if (e != '\0' && plain != nullptr) {
                // The two lists match position by position: n is at index 5 of the first, and
                // index 5 of the second is the newline. A change to one list needs the same change
                // in the other.
                out += "\"\\/\b\f\n\r\t"[plain - "\"\\/bfnrt"];
                continue;
            }
            if (e != 'u' || at_ + 4 > text_.size()) return false;
            const std::string hex = text_.substr(at_, 4);
            // stoul alone would not do as a check: it accepts a leading blank or sign, and it
            // throws when it finds no digits at all.
            if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
            at_ += 4;
            const unsigned code = static_cast<unsigned>(std::stoul(hex, nullptr, 16));
            // Enough for the texts of a record: a pair of surrogates is kept as the two.
            if (code < 0x80) {
                out += static_cast<char>(code);
            } else if (code < 0x800) {
                out += static_cast<char>(0xC0 | (code >> 6));
                out += static_cast<char>(0x80 | (code & 0x3F));
            } else {
                out += static_cast<char>(0xE0 | (code >> 12));
                out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (code & 0x3F));
            }
        }
        return false;
    }

    const std::string& text_;
    std::size_t at_ = 0;
};

// text against a pattern of its characters: '9' a digit, 'x' a lowercase hex digit, any
// other character itself.
bool Shaped(const std::string& text, std::string_view pattern) {
    // Equal lengths let one index serve both texts. Only the form is compared, not the range of a
    // number: "99" accepts 00 as well as 75.
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool digit = c >= '0' && c <= '9';
        const bool ok = pattern[i] == '9'   ? digit
                        : pattern[i] == 'x' ? digit || (c >= 'a' && c <= 'f')
                                            : c == pattern[i];
        if (!ok) return false;
    }
    return true;
}

// Walks the numbers of the enum, so it relies on the outcomes being consecutive with Finished
// first and Unverified last. An outcome placed outside that range would have its records reported
// as bad lines.
bool KnownOutcome(const std::string& text) {
    for (int kind = static_cast<int>(outcome::Kind::Finished);
         kind <= static_cast<int>(outcome::Kind::Unverified); ++kind) {
        if (outcome::KindText(static_cast<outcome::Kind>(kind)) == text) return true;
    }
    return false;
}

struct Board {
    std::string station;
    int64_t lane = 0;
    std::string image;  // image_sha256, "" for none
    // The start time cut after its hour, in the form YYYY-MM-DDTHH. Fields run from the largest
    // unit to the smallest, so comparing these as text compares them by time.
    std::string hour;
    std::string outcome;
    std::string reason;
    int64_t durationMs = 0;
};

// A board's record as the station writes it, or nothing: a line that lacks what the report
// counts by, or holds it in another form, is not taken for one.
std::optional<Board> BoardOf(const std::string& line) {
    const auto fields = LineReader(line).Object();
    if (!fields) return std::nullopt;
    // A missing key and a value of the wrong kind both give null, so one test covers them. The
    // pointers lead into fields, which stays unchanged until the function returns.
    auto get = [&](const char* key, Value::Kind kind) -> const Value* {
        const auto found = fields->find(key);
        if (found == fields->end() || found->second.kind != kind) return nullptr;
        return &found->second;
    };
    using K = Value::Kind;
    const Value* type = get("type", K::String);
    const Value* station = get("station", K::String);
    const Value* lane = get("lane", K::Integer);
    const Value* outcome = get("outcome", K::String);
    const Value* started = get("started", K::String);
    const Value* duration = get("duration_ms", K::Integer);
    // Each pointer is tested before it is followed, so the order within a pair matters. Lanes
    // count from 1, while a duration of 0 ms is accepted.
    if (type == nullptr || type->text != "result" || station == nullptr || lane == nullptr ||
        lane->number < 1 || outcome == nullptr || !KnownOutcome(outcome->text) ||
        started == nullptr || duration == nullptr || duration->number < 0) {
        return std::nullopt;
    }
    if (!Shaped(started->text, "9999-99-99T99:99:99.999Z")) return std::nullopt;
    // The shape test has fixed the length at 24 characters, so the first 13 are surely the date,
    // the T and the hour.
    Board board{station->text,   lane->number, "", started->text.substr(0, 13), outcome->text, "",
                duration->number};
    // An absent or null hash leaves image empty and the board still counts. Any other value must
    // be 64 lowercase hex digits or the line is refused, so one image cannot show up twice through
    // a different spelling of its hash.
    if (const auto sha = fields->find("image_sha256"); sha != fields->end()) {
        if (sha->second.kind == K::String && Shaped(sha->second.text, std::string(64, 'x'))) {
            board.image = sha->second.text;
        } else if (sha->second.kind != K::Null) {
            return std::nullopt;
        }
    }
    // The cause: the job's words of a failure, the reason of an unconfirmed image.
    for (const char* key : {"reason", "unverified_reason"}) {
        const auto reason = fields->find(key);
        if (reason == fields->end()) continue;
        // The kind is checked for both keys, even when the first has already given the cause. Null
        // is refused here, unlike for image_sha256. The first text that is not empty wins, so
        // reason goes before unverified_reason.
        if (reason->second.kind != K::String) return std::nullopt;
        if (board.reason.empty()) board.reason = reason->second.text;
    }
    return board;
}

// Keeps boards equal to finished + unverified + failed in each row. Every text but the two named
// ones counts as failed, which relies on KnownOutcome having turned unknown words away before.
void Count(YieldRow& row, const std::string& outcome) {
    ++row.boards;
    if (outcome == "finished") {
        ++row.finished;
    } else if (outcome == "unverified") {
        ++row.unverified;
    } else {
        ++row.failed;
    }
}

// Returns the bare number without a percent sign, because CountsJson puts it into the JSON as a
// number; the text and HTML renderers add the sign themselves.
std::string Percent(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string Seconds(int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

struct Spread {
    int64_t min = 0, median = 0, max = 0;
};

// Needs its input in ascending order. For 1000, 2000, 4000, 9000 the middle index is 2 and the
// median is (2000 + 4000) / 2 = 3000; an odd count takes the middle element itself. No durations
// give no spread, which the renderers show as "no board" or null.
std::optional<Spread> SpreadOf(const std::vector<int64_t>& sorted) {
    if (sorted.empty()) return std::nullopt;
    const std::size_t middle = sorted.size() / 2;
    const int64_t median =
        sorted.size() % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    return Spread{sorted.front(), median, sorted.back()};
}

// One table: a named row each, every count in the same columns.
struct Row {
    std::string name;
    YieldRow counts;
};

std::string TextTable(const std::string& title, const std::string& nameHeader,
                      const std::vector<Row>& rows) {
    // The name column grows to the longest name or the header, whichever is wider, so the number
    // columns stay aligned.
    std::size_t width = nameHeader.size();
    for (const Row& row : rows) width = std::max(width, row.name.size());
    std::string text = title + "\n";
    char line[512];
    std::snprintf(line, sizeof line, "  %-*s %7s %8s %10s %7s %6s\n", static_cast<int>(width),
                  nameHeader.c_str(), "boards", "finished", "unverified", "failed", "yield");
    text += line;
    for (const Row& row : rows) {
        // These widths repeat those of the header line and have to change together with them. The
        // yield takes 5 plus the percent sign, which makes up the header's 6.
        std::snprintf(line, sizeof line, "  %-*s %7u %8u %10u %7u %5s%%\n", static_cast<int>(width),
                      row.name.c_str(), row.counts.boards, row.counts.finished,
                      row.counts.unverified, row.counts.failed,
                      Percent(YieldPercent(row.counts)).c_str());
        text += line;
    }
    return text;
}

std::string HourText(const std::string& hour) {
    // Relies on the 13 characters that BoardOf cut: ten of date, the T that is dropped, and two of
    // hour. An hour of 07 ends up as 07:00 after the date.
    return hour.substr(0, 10) + " " + hour.substr(11, 2) + ":00";
}

// In text an image is named by its hash's first 16 digits, as short as a person compares.
std::string ImageText(const std::string& sha) {
    // Only the label is shortened. Rows are counted under the full hash, so two images that share
    // these 16 digits still get a row each.
    return sha.empty() ? "(none)" : sha.substr(0, 16);
}

std::vector<Row> StationRows(const Report& report) {
    std::vector<Row> rows;
    for (const auto& [name, counts] : report.stations) rows.push_back({name, counts});
    return rows;
}
std::vector<Row> LaneRows(const Report& report) {
    std::vector<Row> rows;
    for (const auto& [key, counts] : report.lanes) {
        rows.push_back({key.first + " lane " + std::to_string(key.second), counts});
    }
    return rows;
}
std::vector<Row> ImageRows(const Report& report) {
    std::vector<Row> rows;
    for (const auto& [sha, counts] : report.images) rows.push_back({ImageText(sha), counts});
    return rows;
}
std::vector<Row> HourRows(const Report& report) {
    std::vector<Row> rows;
    for (const auto& [hour, counts] : report.hours) rows.push_back({HourText(hour), counts});
    return rows;
}

// The most frequent first; among equals by outcome and cause.
std::vector<std::pair<std::pair<std::string, std::string>, uint32_t>> FailureRows(
    const Report& report) {
    std::vector<std::pair<std::pair<std::string, std::string>, uint32_t>> rows(
        report.failures.begin(), report.failures.end());
    // Equal counts keep the order in which report.failures lists them, and that makes the second
    // half of the rule hold. A sort that is not stable could mix them.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return rows;
}

// Takes an object that already holds the naming keys, so these come before the counts. The yield
// goes in raw because its text is already a JSON number.
std::string CountsJson(console::JsonObject json, const YieldRow& row) {
    json.AddNumber("boards", row.boards)
        .AddNumber("finished", row.finished)
        .AddNumber("unverified", row.unverified)
        .AddNumber("failed", row.failed)
        .AddRaw("yield_percent", Percent(YieldPercent(row)));
    return json.Text();
}

std::string Array(const std::vector<std::string>& items) {
    std::string text = "[";
    // The items are finished JSON and are joined as they stand. A length above 1 means that
    // something follows the opening bracket, so a comma is due.
    for (const std::string& item : items) text += (text.size() > 1 ? "," : "") + item;
    return text + "]";
}

// Each input character is looked at once, so the ampersand of an escape written here is not
// escaped again. Station names, causes and file names come from outside and go through this before
// they reach the page.
std::string Html(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string HtmlTable(const std::string& title, const std::string& nameHeader,
                      const std::vector<Row>& rows) {
    std::string html = "<h2>" + Html(title) + "</h2>\n<table>\n<tr><th>" + Html(nameHeader) +
                       "</th><th>boards</th><th>finished</th><th>unverified</th><th>failed</th>"
                       "<th>yield</th></tr>\n";
    for (const Row& row : rows) {
        html += "<tr><td>" + Html(row.name) + "</td><td>" + std::to_string(row.counts.boards) +
                "</td><td>" + std::to_string(row.counts.finished) + "</td><td>" +
                std::to_string(row.counts.unverified) + "</td><td>" +
                std::to_string(row.counts.failed) + "</td><td>" +
                Percent(YieldPercent(row.counts)) + " %</td></tr>\n";
    }
    return html + "</table>\n";
}

}  // namespace

// The factor 100.0 comes first and makes the division a floating-point one: 7 finished of 10
// boards gives 70, where whole numbers would give 0 for 7 / 10. A row without boards yields 0 and
// avoids a division by zero.
double YieldPercent(const YieldRow& row) {
    // Only a confirmed board counts: an unverified one must be flashed again.
    return row.boards == 0 ? 0.0 : 100.0 * row.finished / row.boards;
}

// Adds to whatever the report holds already, so it can be called once per file. The file name
// serves only to label bad lines.
void AddRecords(Report& report, const std::string& file, const std::string& text) {
    ++report.files;
    std::size_t number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // A last line without a newline is still read: end is then the text's size and start
        // passes it, which ends the loop. A text that does end in a newline gives no extra empty
        // line.
        start = end + 1;
        // Counted before the line is judged, so bad lines carry their true position starting at 1.
        // An empty line counts too and is reported as no record.
        ++number;
        const std::optional<Board> board = BoardOf(line);
        if (!board) {
            report.badLines.push_back({file, number});
            continue;
        }
        Count(report.all, board->outcome);
        Count(report.stations[board->station], board->outcome);
        // The key is the pair of station and lane, because lane 1 of one station is not lane 1 of
        // another.
        Count(report.lanes[{board->station, board->lane}], board->outcome);
        Count(report.images[board->image], board->outcome);
        Count(report.hours[board->hour], board->outcome);
        // Unverified boards are listed here with their reason, though Count keeps them apart from
        // the failed ones. The counts in failures therefore add up to failed plus unverified.
        if (board->outcome != "finished") ++report.failures[{board->outcome, board->reason}];
        report.durationsMs.push_back(board->durationMs);
    }
    // The whole list is sorted again after each file, since new durations were appended behind the
    // sorted ones.
    std::sort(report.durationsMs.begin(), report.durationsMs.end());
}

// The first file that cannot be read gives up the whole report: error is set and nothing partial
// is returned, so a yield is not shown for only some of the files asked for.
std::optional<Report> ReadReport(const std::vector<std::string>& files, std::string& error) {
    Report report;
    for (const std::string& file : files) {
        // A folder opens like a file here and reads as nothing: an empty report of it would lie.
        std::error_code folderError;
        // With an error code the test does not throw. If the path cannot be examined it returns
        // false, and the attempt to open the file then supplies the message.
        if (std::filesystem::is_directory(file, folderError)) {
            error = "cannot read " + file + ": a folder";
            return std::nullopt;
        }
        // Cleared so that an older error is not blamed on this file. If the streams leave it at 0
        // in spite of a failure, EIO stands in.
        errno = 0;
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        if (in) text << in.rdbuf();
        // The input stream is tested and not text: copying an empty file sets the fail bit of text
        // alone, so such a file counts as read with no boards in it.
        if (!in || in.bad()) {
            error = "cannot read " + file + ": " + std::strerror(errno != 0 ? errno : EIO);
            return std::nullopt;
        }
        AddRecords(report, file, text.str());
    }
    return report;
}

std::string ReportText(const Report& report) {
    std::string text = std::to_string(report.all.boards) + " board" +
                       (report.all.boards == 1 ? "" : "s") + " from " +
                       std::to_string(report.files) + " file" + (report.files == 1 ? "" : "s") +
                       ": " + std::to_string(report.all.finished) + " finished, " +
                       std::to_string(report.all.unverified) + " unverified, " +
                       std::to_string(report.all.failed) + " failed: yield " +
                       Percent(YieldPercent(report.all)) + " %\n";
    for (const BadLine& bad : report.badLines) {
        text += bad.file + ":" + std::to_string(bad.line) + ": not a record\n";
    }
    if (!report.badLines.empty()) {
        text += std::to_string(report.badLines.size()) + " line" +
                (report.badLines.size() == 1 ? "" : "s") + " not a record, not counted\n";
    }
    text += "\n" + TextTable("Per station:", "station", StationRows(report));
    text += "\n" + TextTable("Per lane:", "lane", LaneRows(report));
    text += "\n" + TextTable("Per image:", "image_sha256", ImageRows(report));
    text += "\n" + TextTable("Per hour (UTC, by start):", "hour", HourRows(report));
    text += "\nNot finished, by outcome and cause:\n";
    const auto failures = FailureRows(report);
    if (failures.empty()) text += "  none\n";
    for (const auto& [key, boards] : failures) {
        char line[64];
        // The buffer holds just the count. Outcome and cause are appended as strings, so a long
        // cause is not cut.
        std::snprintf(line, sizeof line, "  %7u  ", boards);
        text += line + key.first + (key.second.empty() ? "" : ": " + key.second) + "\n";
    }
    text += "\nRun time: ";
    if (const auto spread = SpreadOf(report.durationsMs)) {
        text += "min " + Seconds(spread->min) + ", median " + Seconds(spread->median) + ", max " +
                Seconds(spread->max) + "\n";
    } else {
        text += "no board\n";
    }
    return text;
}

std::string ReportJson(const Report& report) {
    std::vector<std::string> bad;
    for (const BadLine& line : report.badLines) {
        bad.push_back(console::JsonObject()
                          .Add("file", line.file)
                          .AddNumber("line", static_cast<int64_t>(line.line))
                          .Text());
    }
    std::vector<std::string> stations, lanes, images, hours, failures;
    for (const auto& [name, counts] : report.stations) {
        // The object with its naming key is built and moved into CountsJson in one expression, so
        // each row starts with its name.
        stations.push_back(
            CountsJson(std::move(console::JsonObject().Add("station", name)), counts));
    }
    for (const auto& [key, counts] : report.lanes) {
        lanes.push_back(CountsJson(
            std::move(
                console::JsonObject().Add("station", key.first).AddNumber("lane", key.second)),
            counts));
    }
    for (const auto& [sha, counts] : report.images) {
        console::JsonObject json;
        // An empty key stands for boards without a hash. It becomes null, so a reader of the JSON
        // need not treat an empty text as a special hash.
        sha.empty() ? json.AddNull("image_sha256") : json.Add("image_sha256", sha);
        images.push_back(CountsJson(std::move(json), counts));
    }
    for (const auto& [hour, counts] : report.hours) {
        // The key ends with the hour, so adding ":00Z" completes a UTC time: T07 becomes T07:00Z.
        hours.push_back(
            CountsJson(std::move(console::JsonObject().Add("hour", hour + ":00Z")), counts));
    }
    for (const auto& [key, boards] : FailureRows(report)) {
        console::JsonObject json;
        json.Add("outcome", key.first);
        key.second.empty() ? json.AddNull("reason") : json.Add("reason", key.second);
        failures.push_back(json.AddNumber("boards", boards).Text());
    }
    console::JsonObject json;
    json.Add("type", "report").AddNumber("files", static_cast<int64_t>(report.files));
    // Arrays and nested objects are finished JSON by now and go in with AddRaw; passed to Add as
    // texts they would become quoted strings.
    json.AddRaw("not_records", Array(bad));
    json.AddRaw("all", CountsJson(console::JsonObject(), report.all));
    json.AddRaw("stations", Array(stations))
        .AddRaw("lanes", Array(lanes))
        .AddRaw("images", Array(images));
    json.AddRaw("hours", Array(hours)).AddRaw("failures", Array(failures));
    if (const auto spread = SpreadOf(report.durationsMs)) {
        json.AddRaw("duration_ms", console::JsonObject()
                                       .AddNumber("min", spread->min)
                                       .AddNumber("median", spread->median)
                                       .AddNumber("max", spread->max)
                                       .Text());
    } else {
        // Null keeps a report without boards apart from one whose runs took 0 ms.
        json.AddNull("duration_ms");
    }
    return json.Text();
}

std::string ReportHtml(const Report& report) {
    // The style is part of the page, so it needs no second file. The declared charset fits the
    // UTF-8 that the record reader produces from escapes. The td+td rule right-aligns each cell
    // after the first of its row.
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Shift yield</title>\n<style>\n"
        "body{font-family:sans-serif;margin:2em}table{border-collapse:collapse;margin-bottom:1em}"
        "th,td{border:1px solid #999;padding:.2em .6em}td+td{text-align:right}"
        "th{background:#eee}.bad{color:#a00}\n</style>\n</head>\n<body>\n<h1>Shift yield</h1>\n";
    html += "<p>" + std::to_string(report.all.boards) + " boards from " +
            std::to_string(report.files) + " files: " + std::to_string(report.all.finished) +
            " finished, " + std::to_string(report.all.unverified) + " unverified, " +
            std::to_string(report.all.failed) + " failed: yield " +
            Percent(YieldPercent(report.all)) + " %</p>\n";
    if (!report.badLines.empty()) {
        html += "<p class=\"bad\">Not records, not counted:</p>\n<ul class=\"bad\">\n";
        for (const BadLine& bad : report.badLines) {
            html += "<li>" + Html(bad.file) + ":" + std::to_string(bad.line) + "</li>\n";
        }
        html += "</ul>\n";
    }
    html += HtmlTable("Per station", "station", StationRows(report));
    html += HtmlTable("Per lane", "lane", LaneRows(report));
    // Built here and not by ImageRows, which shortens the hash to 16 digits; the page shows all
    // 64.
    std::vector<Row> images;
    for (const auto& [sha, counts] : report.images)
        images.push_back({sha.empty() ? "(none)" : sha, counts});
    html += HtmlTable("Per image", "image_sha256", images);
    html += HtmlTable("Per hour (UTC, by start)", "hour", HourRows(report));
    html +=
        "<h2>Not finished, by outcome and "
        "cause</h2>\n<table>\n<tr><th>outcome</th><th>cause</th><th>boards</th></tr>\n";
    // Without failures the table keeps its header row alone, where the text report says "none".
    for (const auto& [key, boards] : FailureRows(report)) {
        html += "<tr><td>" + Html(key.first) + "</td><td>" + Html(key.second) + "</td><td>" +
                std::to_string(boards) + "</td></tr>\n";
    }
    html += "</table>\n<h2>Run time</h2>\n";
    if (const auto spread = SpreadOf(report.durationsMs)) {
        html += "<table>\n<tr><th>min</th><th>median</th><th>max</th></tr>\n<tr><td>" +
                Seconds(spread->min) + "</td><td>" + Seconds(spread->median) + "</td><td>" +
                Seconds(spread->max) + "</td></tr>\n</table>\n";
    } else {
        html += "<p>no board</p>\n";
    }
    return html + "</body>\n</html>\n";
}

}  // namespace station::cli
