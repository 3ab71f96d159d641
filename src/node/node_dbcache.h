#pragma once
// Suggestions for the node's memory cache (`dbcache` of "dorod.conf"):
// look, apply the suggestion, or put the node default of 450 MB back.
#include <cstdint>
#include <optional>

#include "base/json_fwd.h"
#include "base/result.h"

namespace qs::node {

inline constexpr std::int64_t kNodeDefaultDbcache = 450;

// The suggestion object from the memory facts and the current cache.
Json dbcache_advice_from(std::optional<std::uint64_t> total_gb, std::optional<std::uint64_t> free_mb,
                         std::int64_t now);
// The current cache of "dorod.conf" (450 when it sets none).
std::int64_t dbcache_now();
Json dbcache_advice();
// Writes the suggestion; answers {set, mb, free_mb, note} or the writer's
// error text.
Result<Json> dbcache_apply_advice();
Result<Json> dbcache_restore();

}  // namespace qs::node
