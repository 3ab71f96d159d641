/*
 * Maps issue kinds to node calls and the right they need, and puts a known holder address into a
 * call's parameters. Between a look-up and the action that follows, the position waits in one
 * process-wide cache keyed by token. The cache's entries and its clock are both guarded by the
 * same mutex, and a position can be taken once.
 */
#include "assets/owner_pin.h"

#include <array>
#include <map>
#include <mutex>
#include <utility>

#include "base/never_destroyed.h"

namespace qs::assets {

namespace {

constexpr auto kCacheLife = std::chrono::seconds(300);

struct CacheEntry {
  OwnerTokenPosition position;
  std::chrono::steady_clock::time_point stored;
};

struct WhoseCache {
  std::mutex mu;
  // std::less<> lets find take a string_view without building a string.
  std::map<std::string, CacheEntry, std::less<>> entries;
  std::function<std::chrono::steady_clock::time_point()> clock;
};

WhoseCache& cache() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<WhoseCache> c;
  return *c;
}

// Call with the mutex held, since the clock can be replaced. A test clock runs under that lock, so
// it must not call back into the cache.
std::chrono::steady_clock::time_point cache_now(const WhoseCache& c) {
  return c.clock ? c.clock() : std::chrono::steady_clock::now();
}

}  // namespace

std::optional<std::pair<std::string, std::string>> issue_kind_call(std::string_view kind, std::string_view name) {
  std::string n(name);
  if (kind == "sub" || kind == "unique") return std::make_pair(std::string("issue"), n);
  if (kind == "bulk") return std::make_pair(std::string("issueunique"), n);
  if (kind == "reissue") return std::make_pair(std::string("reissue"), n);
  // "KYC" becomes "#KYC", while "#KYC" stays as it is.
  if (kind == "qualifier") return std::make_pair(std::string("issuequalifierasset"), n.starts_with('#') ? n : "#" + n);
  if (kind == "restricted") return std::make_pair(std::string("issuerestrictedasset"), n);
  return std::nullopt;
}

std::optional<std::string> issue_kind_right(std::string_view kind, std::string_view name,
                                            const RequiredRightFn& required) {
  auto call = issue_kind_call(kind, name);
  // An empty function would throw when called, so it yields none here.
  if (!call || !required) return std::nullopt;
  return required(call->first, call->second);
}

void whose_cache_put(const OwnerTokenPosition& position) {
  if (!position.token) return;
  auto& c = cache();
  std::lock_guard lock(c.mu);
  // A second put for the same token replaces the position and starts its 300 seconds anew.
  c.entries[*position.token] = CacheEntry{position, cache_now(c)};
}

std::optional<OwnerTokenPosition> whose_cache_get(std::string_view token) {
  auto& c = cache();
  std::lock_guard lock(c.mu);
  auto it = c.entries.find(token);
  if (it == c.entries.end()) return std::nullopt;
  CacheEntry entry = std::move(it->second);
  // Erased before the age check, so a stale entry leaves the map too.
  c.entries.erase(it);
  // An entry aged exactly 300 seconds is already too old.
  if (cache_now(c) - entry.stored >= kCacheLife) return std::nullopt;
  return std::move(entry.position);
}

void set_whose_cache_clock_for_tests(std::function<std::chrono::steady_clock::time_point()> now) {
  auto& c = cache();
  std::lock_guard lock(c.mu);
  c.clock = std::move(now);
}

std::optional<std::size_t> change_address_position(std::string_view method) {
  static constexpr std::array<std::pair<std::string_view, std::size_t>, 11> kPositions = {{
      {"issue", 3},
      {"reissue", 3},
      {"issuequalifierasset", 3},
      {"issueunique", 4},
      {"issuerestrictedasset", 4},
      {"freezeaddress", 2},
      {"unfreezeaddress", 2},
      {"addtagtoaddress", 2},
      {"removetagfromaddress", 2},
      {"freezerestrictedasset", 1},
      {"unfreezerestrictedasset", 1},
  }};
  for (const auto& [m, at] : kPositions)
    if (m == method) return at;
  return std::nullopt;
}

Json set_change_address_param(std::string_view method, Json params, std::string_view address) {
  auto at = change_address_position(method);
  // Parameters are never lengthened: "issue" has position 3, so an array of three stays unchanged
  // and an array of four has its last element replaced.
  if (at && params.is_array() && *at < params.size()) params[*at] = std::string(address);
  return params;
}

}  // namespace qs::assets
