#pragma once
// Short lists taken from longer ones, and JSON arrays made from plain lists.
// Each walks its input once in order and keeps input order and duplicates.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace qs {

// A JSON array of copies, in the same order.
Json json_array_of_strings(const std::vector<std::string>& texts);
Json json_array_of_values(const std::vector<Json>& values);
Json json_array_of_i64s(const std::vector<int64_t>& numbers);
// Views of each record's text member `key`; a record lacking it, or holding
// another kind, is skipped.
std::vector<std::string_view> member_texts(const std::vector<Json>& records, std::string_view key);

}  // namespace qs
