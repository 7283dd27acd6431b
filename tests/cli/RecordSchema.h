// The --json output of a console front end held against the JSON Schema of its records
// (docs/console-records.schema.json), the one a production line's scripts read it by.
#pragma once

#include <string>

namespace cli_test {

// What is wrong with the records of output (one JSON object a line) by the schema, in
// words; empty when every record matches.
std::string SchemaViolations(const std::string& output);

// The value of a record's field as written, a string without its quotes ("<none>" when the
// record has no such field): flat fields only.
std::string Field(const std::string& record, const std::string& key);

// Where check's record of an image and a run's result of the same image disagree: the
// blocks the job counts, the data commands sent (the device heard dataCommands), the one
// sum the device is asked for against the sum it answered, the SHA-256. Empty when they
// agree.
std::string CheckAgainstRun(const std::string& checkRecord, const std::string& runRecord,
                            std::size_t dataCommands);

}  // namespace cli_test
