#pragma once
// A restricted asset's verifier string (the qualifiers an address must or
// must not be tagged with) judged against an address's tags, as the node
// judges a transfer: "!" binds tightest, then "&", then "|"; parentheses
// group; "1" and "0" are constants and the whole string "true" lets anyone
// receive. White space and "#" are not part of it.
#include <optional>
#include <string_view>

#include "base/json_fwd.h"

namespace qs::assets {

// Whether the tags (a list of qualifier names, "#" or not) satisfy the
// verifier; none when the verifier cannot be read.
std::optional<bool> verifier_holds(std::string_view verifier, const Json& tags);

}  // namespace qs::assets
