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
    return "records against " RECORD_SCHEMA_PATH " (status " + std::to_string(run.status) +
           "):\n" + run.out + run.err;
}

}  // namespace cli_test
