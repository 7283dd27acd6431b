#!/usr/bin/python3
# validate-records.py SCHEMA < OUTPUT
#
# Each line of a console front end's --json output against the records' JSON Schema
# (docs/console-records.schema.json), with Debian's python3-jsonschema. Prints one line per
# record that does not match, and exits 1 if there was any (2 when the schema itself is
# not a valid JSON Schema or a line is no JSON, or not UTF-8, at all).
import json
import sys

import jsonschema

with open(sys.argv[1], encoding="utf-8") as schema_file:
    schema = json.load(schema_file)
validator_class = jsonschema.validators.validator_for(schema)
try:
    validator_class.check_schema(schema)
except jsonschema.exceptions.SchemaError as error:
    print(f"the schema is not valid: {error.message}")
    sys.exit(2)
validator = validator_class(schema)



def allowed(prop):
    return [prop["const"]] if "const" in prop else prop.get("enum")


def explain(record):
    """What is wrong, told by the record kind it claims to be (its type, phase, command)."""
    for ref in schema["oneOf"]:
        name = ref["$ref"].rsplit("/", 1)[-1]
        props = schema["$defs"][name]["properties"]
        if all(key not in props or allowed(props[key]) is None or record.get(key) in allowed(props[key])
               for key in ("type", "phase", "command")):
            branch = validator_class({"$defs": schema["$defs"], "$ref": ref["$ref"]})
            error = jsonschema.exceptions.best_match(branch.iter_errors(record))
            if error is not None:
                where = "/".join(str(part) for part in error.absolute_path) or "the record"
                return f"as {name}, {where}: {error.message}"
    return "no record of its type"


bad = 0
for number, raw in enumerate(sys.stdin.buffer, start=1):
    # A record that is not UTF-8 spoils the line for every JSON reader.
    try:
        line = raw.decode("utf-8")
    except UnicodeDecodeError as error:
        print(f"line {number} is not UTF-8 ({error}): {raw!r}")
        sys.exit(2)
    try:
        record = json.loads(line)
    except json.JSONDecodeError as error:
        print(f"line {number} is no JSON ({error}): {line.rstrip()}")
        sys.exit(2)
    errors = sorted(validator.iter_errors(record), key=lambda e: e.path)
    if errors:
        bad += 1
        print(f"line {number}: {explain(record)}: {line.rstrip()}")
sys.exit(1 if bad else 0)
