#pragma once
// The owner's certificate and ticket details (template, recipients, dates,
// names, rows) checked before they go into a creation entry or a preview:
// trimmed, limited, and only the keys the creation's kind uses.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace qs::creation {

// Missing or null: none. Otherwise a text without control characters whose
// trimmed form has at most `max` characters, answered trimmed.
Result<std::optional<std::string>> check_text_field(const Json* value, std::size_t max, std::string_view label);

// "YYYY-MM-DD", year 2000 to 2200, month 1 to 12, day 1 to 31.
bool is_valid_date(std::string_view text);

// `details` that is not an object counts as an empty one.
Result<Json> check_entry_details(const Json& details, std::string_view kind);

}  // namespace qs::creation
