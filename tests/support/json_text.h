#pragma once
// JSON values that a test writes out as text.
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace qs::test {

// The value of a text the test knows to be valid JSON.
inline Json parse(std::string_view text) { return *json_parse(text); }

// The elements of a JSON array text.
inline std::vector<Json> parse_list(std::string_view text) { return parse(text).get<std::vector<Json>>(); }

// The member names of an object, in order.
inline std::vector<std::string> json_keys(const Json& object) {
  std::vector<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}

}  // namespace qs::test
