#include "tests/cli/RecordSchema.h"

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
    std::string value = record.substr(begin, record.find_first_of(",}", begin) - begin);
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    return value;
}

}  // namespace cli_test
