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

}  // namespace cli_test
