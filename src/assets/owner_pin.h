#pragma once
// Keeping an asset right (an owner token "NAME!" or a qualifier "#NAME") on
// the address that holds it: the node spends the right in an asset action
// and sends it back as change, so the action names that address as its
// change address.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"

namespace qs::assets {

// Where a right lies.
struct OwnerTokenPosition {
  std::optional<std::string> token;    // absent when the action needs no right
  std::optional<std::string> address;  // the one address of this wallet that holds it
  std::optional<std::string> why;      // "unknown", "many" or "not_mine" when no address is pinned
};

// The right a node method needs for an asset name, or none.
using RequiredRightFn = std::function<std::optional<std::string>(std::string_view method, std::string_view name)>;

// The node method and asset name that an issue kind ("sub", "unique",
// "bulk", "reissue", "qualifier", "restricted") stands for; none for any
// other kind (compared exactly).
std::optional<std::pair<std::string, std::string>> issue_kind_call(std::string_view kind, std::string_view name);
// The right that an issue of that kind needs, by `required`.
std::optional<std::string> issue_kind_right(std::string_view kind, std::string_view name,
                                            const RequiredRightFn& required);

// The position found for the interface, handed on to the action that
// follows within 300 seconds; taking it removes it.
void whose_cache_put(const OwnerTokenPosition& position);
std::optional<OwnerTokenPosition> whose_cache_get(std::string_view token);
// Test hook: the monotonic clock of the cache (null restores the real one).
void set_whose_cache_clock_for_tests(std::function<std::chrono::steady_clock::time_point()> now);

// The zero-based change-address position of a node method, if it has one.
std::optional<std::size_t> change_address_position(std::string_view method);
// The parameters with the address at the method's change-address position
// (when the parameters are an array long enough); else unchanged.
Json set_change_address_param(std::string_view method, Json params, std::string_view address);

}  // namespace qs::assets
