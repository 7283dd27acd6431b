/*
 * Turns the JSON records of a console program into plain text that a test can compare, with an
 * empty string for full agreement. Field cuts one flat value out of a record by text search,
 * without a JSON parser. CheckAgainstRun is built on it and collects the differences between two
 * records, while SchemaViolations hands the output to a Python script and returns its complaints.
 */
#include "tests/cli/RecordSchema.h"

#include <regex>

#include "tests/cli/CliProcess.h"

namespace cli_test {

std::string SchemaViolations(const std::string& output) {
    // Debian's interpreter, with Debian's python3-jsonschema (scripts/install-deps.sh).
    ProcessOptions options;
    options.input = output;
    const ProcessResult run = RunProcess(
        "/usr/bin/python3", {CLI_TEST_DIR "/validate-records.py", RECORD_SCHEMA_PATH}, options);
    if (run.status == 0) return {};
    return "records against " RECORD_SCHEMA_PATH " (status " + std::to_string(run.status) + "):\n" +
           run.out + run.err;
}

std::string Field(const std::string& record, const std::string& key) {
    const std::string quoted = "\"" + key + "\":";
    const std::size_t at = record.find(quoted);
    if (at == std::string::npos) return "<none>";
    const std::size_t begin = at + quoted.size();
    // A number ends at the first comma or closing brace: in {"image_blocks":30,"x":1} the field
    // image_blocks gives 30.
    std::string value = record.substr(begin, record.find_first_of(",}", begin) - begin);
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    return value;
}

std::string CheckAgainstRun(const std::string& checkRecord, const std::string& runRecord,
                            std::size_t dataCommands) {
    std::string wrong;
    auto expect = [&wrong](const std::string& what, const std::string& told,
                           const std::string& done) {
        if (told != done) wrong += what + ": check " + told + ", run " + done + "\n";
    };
    expect("blocks", Field(checkRecord, "image_blocks"), Field(runRecord, "image_blocks"));
    expect("data commands", Field(checkRecord, "sent_blocks"), std::to_string(dataCommands));
    // The pattern spans the whole record, so a match leaves just the four hex digits. With no sum
    // or with two, nothing is replaced and the whole record shows up in the mismatch.
    const std::string oneSum = std::regex_replace(
        checkRecord, std::regex(R"re(.*"sum_checks":\[\{"after_blocks":\d+,"sum":"([0-9A-F]{4})"\}\].*)re"),
        "$1");
    expect("sum", oneSum, Field(runRecord, "device_sum"));
    expect("SHA-256", Field(checkRecord, "image_sha256"), Field(runRecord, "image_sha256"));
    expect("size", Field(checkRecord, "image_size"), Field(runRecord, "image_size"));
    return wrong;
}

}  // namespace cli_test
