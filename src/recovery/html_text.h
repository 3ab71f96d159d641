#pragma once
// The recovery card's HTML text routines. The card has its own escape of
// exactly three characters; the shop pages' and certificates' escapes also
// touch quotes and must not be swapped in.
#include <string>
#include <string_view>

#include "base/json_fwd.h"

namespace qs::recovery {

// The text elements of `object[member]` as "<li>...</li>" each (escaped by
// html_escape_text), joined with nothing between them; other elements are
// skipped.
// Empty when the member is missing or not an array.
std::string html_list_items(const Json& object, std::string_view member);

}  // namespace qs::recovery
