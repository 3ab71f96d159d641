#pragma once
// Checks of Nostr-style event tags, and the local relay's small steps over
// its stored events.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"

namespace qs {

// Some tag is [name, non-empty text, ...].
bool has_tag(const Json& tags, std::string_view name);
// Every tag is an array of 1 to 8 texts of at most 2048 bytes.
bool tags_well_formed(const Json& tags);
// The second element of the first "d" tag when it is a text: an
// addressable event's address, whatever later "d" tags say.
std::optional<std::string> event_d_tag(const Json& tags);

// A stored event: the JSON value as it arrived, shared and never changed.
using HeldEvent = std::shared_ptr<const Json>;
inline const Json& held_event(const Json& e) { return e; }
inline const Json& held_event(const HeldEvent& e) { return *e; }

// The stored event has this kind and this pubkey, and its address (its first
// "d" tag's text, "" without one) is d.
bool same_replaceable(const Json& stored, int64_t kind, std::string_view pubkey, std::string_view d);
// Equal `id` members (JSON equality; two missing ids are equal).
bool same_event_id(const Json& a, const Json& b);

// An event with the same `id` is stored.
template <class List>
bool event_id_known(const List& stored, const Json& event) {
  return std::any_of(stored.begin(), stored.end(),
                     [&](const auto& e) { return same_event_id(held_event(e), event); });
}

struct Subscription {
  std::string id;
  std::vector<Json> filters;
};
void remove_subscription(std::vector<Subscription>& subs, std::string_view id);

int64_t event_created_at(const Json& event);  // 0 when missing or unreadable

}  // namespace qs
