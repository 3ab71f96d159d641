#pragma once
// What the public routes share in reading their requests.
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "net/server_request.h"

namespace qs::shop_public {

// The query's value for a name given once or more: the last one wins.
std::optional<std::string> last_query_value(const QueryPairs& pairs, std::string_view name);

}  // namespace qs::shop_public
