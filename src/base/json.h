#pragma once
// The program's JSON value and its one reader and one writer.
//
// The value is nlohmann::ordered_json: members keep insertion order and a
// repeated insert replaces the value in place. Numbers keep their form:
// non-negative integers are unsigned 64-bit, negative integers signed 64-bit,
// everything else (5.0, 5e0, -0, integers beyond 64 bits) a double.
// nlohmann's own parse() and dump() are never used: all text goes through
// json_parse and json_write below, which carry the program's exact texts.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace qs {

using Json = nlohmann::ordered_json;

// Reads one JSON text (RFC 8259) with only white space around it.
// Failure texts end with " at line L column C".
Result<Json> json_parse(std::string_view text);

// Compact form: no white space outside strings.
std::string json_write(const Json& value);
void json_write_to(std::string& out, const Json& value);

// Indented form: two spaces per level, ": " between key and value,
// no line break after the last bracket.
std::string json_write_pretty(const Json& value);

}  // namespace qs
