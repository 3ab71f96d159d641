#pragma once
// Suggestions for the node's memory cache (`dbcache` of "dorod.conf"):
// look, apply the suggestion, or put the node default of 450 MB back.
#include <cstdint>
#include <optional>
#include <string>

#include "base/record.h"
#include "base/result.h"

namespace qs::node {

inline constexpr std::int64_t kNodeDefaultDbcache = 450;

struct DbcacheAdvice {
  std::uint64_t memory_gb = 0;
  bool measured = false;
  std::optional<std::uint64_t> free_mb;
  std::int64_t now = 0;
  std::int64_t suggest = 0;
  bool lower = false;
  bool worth_it = false;
  std::string why;
};
const RecordForm<DbcacheAdvice>& record_form(Tag<DbcacheAdvice>);

struct DbcacheSet {
  std::int64_t set = 0;
  std::int64_t mb = 0;
  std::optional<std::uint64_t> free_mb;
  std::string note;
};
const RecordForm<DbcacheSet>& record_form(Tag<DbcacheSet>);

// {changed: false, now}, or {changed: true, from, now, note}.
struct DbcacheRestored {
  bool changed = false;
  std::optional<std::int64_t> from;
  std::int64_t now = 0;
  std::optional<std::string> note;
};
const RecordForm<DbcacheRestored>& record_form(Tag<DbcacheRestored>);

// The suggestion from the memory facts and the current cache.
DbcacheAdvice dbcache_advice_from(std::optional<std::uint64_t> total_gb, std::optional<std::uint64_t> free_mb,
                                  std::int64_t now);
// The current cache of "dorod.conf" (450 when it sets none).
std::int64_t dbcache_now();
DbcacheAdvice dbcache_advice();
// Writes the suggestion, or fails with the writer's error text.
Result<DbcacheSet> dbcache_apply_advice();
Result<DbcacheRestored> dbcache_restore();

}  // namespace qs::node
