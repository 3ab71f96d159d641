/*
 * Scans every pair, so a=1&a=2 gives "2"; an unknown name gives nullopt.
 */
#include "shop_public/public_answers.h"

namespace qs::shop_public {

std::optional<std::string> last_query_value(const QueryPairs& pairs, std::string_view name) {
  std::optional<std::string> out;
  for (const auto& [n, v] : pairs)
    if (n == name) out = v;
  return out;
}

}  // namespace qs::shop_public
